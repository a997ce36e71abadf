/*
 * A popup that finds menu functions by typed text and opens the chosen one. Popup rebuilds the
 * index from the menu bar and runs an empty search; each later change of the text goes through
 * Search, which filters the index and hands the model the positions to show. Enter or activating a
 * row leads to OpenRow, which passes the row's action to the handler given to the constructor.
 * Focus stays in the search field, where an event filter forwards the navigation keys to the list.
 */
#include "QuickOpen.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QVBoxLayout>

// The hits as rows of three columns: caption, menu path, shortcut.
class TQuickOpenModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Hits are positions in the index, so both change within one reset and a view never pairs old
    // positions with new entries. The index is not copied and must stay alive while the model
    // shows it.
    void Show(const TQuickOpenIndex *index, QList<int> hits)
    {
        beginResetModel();
        m_index = index;
        m_hits = std::move(hits);
        endResetModel();
    }

    // Null for a row out of range, including the -1 of an invalid current index, so Enter on an
    // empty list opens nothing.
    QAction *ItemAt(int row) const
    {
        return row >= 0 && row < m_hits.size() ? m_index->Entry(m_hits.at(row)).Item : nullptr;
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_hits.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const TQuickOpenEntry &entry = m_index->Entry(m_hits.at(index.row()));
        switch (index.column()) {
        case 0: return entry.Caption;
        case 1: return entry.Path;
        default: return entry.Shortcut;
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *const titles[] = {"功能", "菜单位置", "快捷键"};
        return QString::fromUtf8(titles[section]);
    }

private:
    const TQuickOpenIndex *m_index = nullptr;
    QList<int> m_hits;
};

// Keeps a reference to the menu bar, which must therefore outlive the dialog.
TQuickOpen::TQuickOpen(const QMenuBar &menuBar, OpenHandler open, QWidget *parent)
    : QDialog(parent, Qt::Popup), m_menuBar(menuBar), m_open(std::move(open)), m_search(new QLineEdit(this)),
      m_list(new QTreeView(this)), m_model(new TQuickOpenModel(this)), m_noMatch(new QLabel(QStringLiteral("没有匹配的功能"), this))
{
    setObjectName(QStringLiteral("QuickOpen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    m_search->setObjectName(QStringLiteral("QuickOpenSearch"));
    m_search->setPlaceholderText(QStringLiteral("输入功能名称、拼音或拼音首字母（如 ddcx）"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    layout->addWidget(m_search);
    m_list->setObjectName(QStringLiteral("QuickOpenList"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);   // long lists stay quick
    m_list->setItemsExpandable(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);   // typing stays in the search field
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(m_list);
    m_noMatch->setObjectName(QStringLiteral("QuickOpenNoMatch"));
    m_noMatch->setStyleSheet(QStringLiteral("color: #808080"));
    m_noMatch->hide();
    layout->addWidget(m_noMatch);
    connect(m_search, &QLineEdit::textChanged, this, &TQuickOpen::Search);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { OpenRow(m_list->currentIndex().row()); });
    connect(m_list, &QAbstractItemView::activated, this, [this](const QModelIndex &index) { OpenRow(index.row()); });
    resize(560, 360);
}

TQuickOpen::~TQuickOpen() = default;

void TQuickOpen::Popup()
{
    m_index = TQuickOpenIndex(m_menuBar);
    // Clearing must not reach Search through textChanged: the explicit call below runs it once,
    // also when the field was already empty and no signal would come.
    m_search->blockSignals(true);
    m_search->clear();
    m_search->blockSignals(false);
    Search(QString());
    if (QWidget *over = parentWidget()) {
        const QRect area = over->geometry();
        // Centred across the parent and an eighth of its height down: over a parent at left 100,
        // top 40, sized 1280 by 800, a popup 560 wide goes to 100 + 360 = 460 and 40 + 100 = 140.
        move(area.left() + (area.width() - width()) / 2, area.top() + area.height() / 8);
    }
    show();
    raise();
    activateWindow();
    m_search->setFocus();
}

QList<QAction *> TQuickOpen::Hits() const
{
    QList<QAction *> items;
    for (int row = 0; row < m_model->rowCount(); ++row)
        items.append(m_model->ItemAt(row));
    return items;
}

void TQuickOpen::Search(const QString &text)
{
    m_model->Show(&m_index, m_index.Filter(text));
    // The reset in Show drops the current row; selecting the first one again lets Enter open the
    // top hit without an arrow key.
    if (m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0, 0));
    // Text that finds nothing says so rather than leaving an empty list.
    m_noMatch->setVisible(m_model->rowCount() == 0 && !text.trimmed().isEmpty());
}

void TQuickOpen::OpenRow(int row)
{
    QAction *item = m_model->ItemAt(row);
    if (!item)
        return;
    // Hidden first, so the popup is out of the way however long the handler runs.
    hide();
    m_open(item);
}

bool TQuickOpen::eventFilter(QObject *watched, QEvent *event)
{
    // Up, Down, Page Up and Page Down in the search field move through the list.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            // Sent directly because the list never takes focus; returning true then keeps the line
            // edit from handling the key as well.
            QCoreApplication::sendEvent(m_list, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
