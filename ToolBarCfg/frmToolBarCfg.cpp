/*
 * Lets the user choose and order the toolbar's shortcuts in two lists and saves the choice to the
 * layout file. FormShow fills the left list from the database, then moves the entries stored in
 * the file to the right list, so the left one has to be loaded first. The move buttons shift rows
 * between or within the two models and set bModified; OK writes the file and runs the rebuild
 * callback only when that flag is set. The separator row is special: it stays in the left list
 * however often it is added.
 */
#include "frmToolBarCfg.h"
#include "ui_frmToolBarCfg.h"

#include "GlobalMan.h"
#include "IniFile.h"
#include "ToolBarLayout.h"
#include "ToolBarRowModel.h"
#include "VarnholtIntf.h"

#include <QHeaderView>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>

#include <deque>

namespace {
TToolBarRow SeparatorRow()
{
    return {ToolBarLayout::SeparatorCaption, 0, 0};
}

bool IsSeparatorRow(const TToolBarRow &row)
{
    // The caption decides, not identifier 0, which MenuID() also gives for text that is no number.
    return row.Name == ToolBarLayout::SeparatorCaption;
}
} // namespace

TfrmToolBarCfg::TfrmToolBarCfg(TGlobalMan &environment, const TImageList *images, QString layoutFilePath,
                               std::function<void()> rebuildToolBar, QWidget *parent)
    : QDialog(parent),
      m_environment(environment),
      ui(std::make_unique<Ui::TfrmToolBarCfg>()),
      m_leftRows(new TToolBarRowModel(images, this)),
      m_rightRows(new TToolBarRowModel(images, this)),
      m_layoutFilePath(std::move(layoutFilePath)),
      m_rebuildToolBar(std::move(rebuildToolBar))
{
    ui->setupUi(this);
    // CustomizeWindowHint switches off the default title bar hints, so only the buttons listed
    // here are asked for and there is none to maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    SetUpList(ui->cxtlLeftList, m_leftRows);
    SetUpList(ui->cxtlRightList, m_rightRows);

    connect(ui->cxbtnLeftToRight, &QPushButton::clicked, this, &TfrmToolBarCfg::cxbtnLeftToRightClick);
    connect(ui->cxtlLeftList, &QTreeView::doubleClicked, this, &TfrmToolBarCfg::cxbtnLeftToRightClick);
    connect(ui->cxbtnRightToLeft, &QPushButton::clicked, this, &TfrmToolBarCfg::cxbtnRightToLeftClick);
    connect(ui->cxtlRightList, &QTreeView::doubleClicked, this, &TfrmToolBarCfg::cxbtnRightToLeftClick);
    connect(ui->cxbtnMoveUp, &QPushButton::clicked, this, &TfrmToolBarCfg::cxbtnMoveUpClick);
    connect(ui->cxbtnMoveDown, &QPushButton::clicked, this, &TfrmToolBarCfg::cxbtnMoveDownClick);
    connect(ui->cxbtnOK, &QPushButton::clicked, this, &TfrmToolBarCfg::cxbtnOKClick);

    // Puts the dialog's middle on the middle of the screen area: with the area's centre at 959,519
    // and a dialog of 400 x 300 (centre 199,149), the corner goes to 760,370.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmToolBarCfg::~TfrmToolBarCfg() = default;

void TfrmToolBarCfg::SetUpList(QTreeView *list, TToolBarRowModel *rows)
{
    // The model comes first: the calls below act on header sections, which exist only once a model
    // supplies the columns.
    list->setModel(rows);
    list->setColumnHidden(TToolBarRowModel::MenuIDColumn, true);
    list->header()->setSectionResizeMode(TToolBarRowModel::MenuNameColumn, QHeaderView::Stretch);
    list->header()->setSectionsMovable(false);
}

QString TfrmToolBarCfg::AvailableMenusSQL(qint32 userId, qint32 groupId)
{
    // Group 0 gets the menu items whose right is listed at all, whatever the user; other groups
    // get only those with KeyValue '1' for this user and group.
    if (groupId == 0) {
        return QStringLiteral("select a.MenuCaption, a.MenuID, a.ImageIndex from G_CfgMenuList a, g_cfgrightList b "
                              "where  a.RightID = b.RightID order by MenuSite ");
    }
    // Each arg() fills the lowest placeholder left, so the user has to come before the group.
    return QStringLiteral("select a.MenuCaption, a.MenuID, a.ImageIndex from G_CfgMenuList a, g_cfgrightdetail b "
                          "where b.UserID = %1 and b.GroupID = %2 and b.KeyValue = '1' and a.RightID = b.RightID "
                          "order by MenuSite ")
        .arg(userId)
        .arg(groupId);
}

void TfrmToolBarCfg::FormShow()
{
    LoadAvailableMenus();
    LoadChosenButtons();
    // Cleared after loading, so that OK without an edit leaves the file alone.
    bModified = false;
}

void TfrmToolBarCfg::LoadAvailableMenus()
{
    // Drops the rows of an earlier load before the query, so only the separator is listed should
    // the steps below not finish.
    m_leftRows->SetRows({SeparatorRow()});
    IDataModuleIntf *dataModule = &m_environment.RequireDataModule();
    const TGlobalConst *session = &m_environment.Session();

    TOpenSQLRequest request(AvailableMenusSQL(session->UserID, session->GroupID));
    dataModule->OpenRequest(&request);
    // Collected aside and handed over in one reset; without a result set the list holds just the
    // separator.
    std::vector<TToolBarRow> rows{SeparatorRow()};
    if (TDataSet *menus = request.FDataSet.get()) {
        for (menus->First(); !menus->Eof(); menus->Next()) {
            rows.push_back({menus->FieldAsString(QStringLiteral("MenuCaption")),
                            menus->FieldAsInteger(QStringLiteral("MenuID")),
                            menus->FieldAsInteger(QStringLiteral("ImageIndex"))});
        }
    }
    m_leftRows->SetRows(std::move(rows));
}

void TfrmToolBarCfg::LoadChosenButtons()
{
    const TIniFile layout(m_layoutFilePath);
    const int count = ReadToolBarCount(layout);

    // Each stored entry takes the first left row with its identifier that is still there.
    const std::vector<TToolBarRow> &leftRows = m_leftRows->Rows();
    // The queues keep the left list's order, so repeated identifiers are served in turn. With
    // identifier 12 at left rows 3 and 7, the first entry for 12 takes row 3, the second row 7,
    // and a third is skipped.
    QHash<qint32, std::deque<size_t>> rowsById;
    for (size_t i = 0; i < leftRows.size(); ++i)
        rowsById[leftRows[i].MenuID].push_back(i);
    // Rows are only marked here, since removing one would shift the positions held in rowsById.
    // leftRows refers to the model's own vector, so that must not change until the remaining rows
    // are copied out.
    std::vector<bool> taken(leftRows.size(), false);

    std::vector<TToolBarRow> chosen;
    for (const TToolBarEntry &entry : ReadToolBarEntries(layout, count)) {
        if (entry.Caption.isEmpty())
            continue;
        const qint32 menuId = entry.MenuID();
        const auto candidates = rowsById.find(menuId);
        if (candidates == rowsById.end() || candidates->empty())
            continue;
        const size_t found = candidates->front();
        // The name is the one stored in the file, while the picture comes from the matching menu
        // row.
        chosen.push_back({entry.Caption, menuId, leftRows[found].ImageIndex});
        // The separator row stays at the front of its queue, so any number of separator entries
        // can match it.
        if (!IsSeparatorRow(leftRows[found])) {
            taken[found] = true;
            candidates->pop_front();
        }
    }

    std::vector<TToolBarRow> remaining;
    remaining.reserve(leftRows.size());
    for (size_t i = 0; i < leftRows.size(); ++i) {
        if (!taken[i])
            remaining.push_back(leftRows[i]);
    }
    m_leftRows->SetRows(std::move(remaining));
    m_rightRows->SetRows(std::move(chosen));
}

int TfrmToolBarCfg::FocusedRow(const QTreeView *list)
{
    const QModelIndex current = list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TfrmToolBarCfg::cxbtnLeftToRightClick()
{
    const int row = FocusedRow(ui->cxtlLeftList);
    if (row < 0)
        return;
    const TToolBarRow added = m_leftRows->Row(row);
    m_rightRows->Append(added);
    if (!IsSeparatorRow(added))
        m_leftRows->Remove(row);
    // The added row becomes the current one, so Move Up and Move Down act on it at once.
    ui->cxtlRightList->setCurrentIndex(m_rightRows->index(m_rightRows->rowCount() - 1, 0));
    bModified = true;
}

void TfrmToolBarCfg::cxbtnRightToLeftClick()
{
    const int row = FocusedRow(ui->cxtlRightList);
    if (row < 0)
        return;
    const TToolBarRow removed = m_rightRows->Row(row);
    // A returned entry goes to the end of the list, not back to its place in menu order.
    if (!IsSeparatorRow(removed))
        m_leftRows->Append(removed);
    m_rightRows->Remove(row);
    bModified = true;
}

void TfrmToolBarCfg::cxbtnMoveUpClick()
{
    const int row = FocusedRow(ui->cxtlRightList);
    // Covers both no current row (-1) and the first row, which has nothing above it.
    if (row <= 0)
        return;
    m_rightRows->MoveInFront(row, row - 1);
    ui->cxtlRightList->setCurrentIndex(m_rightRows->index(row - 1, 0));
    bModified = true;
}

void TfrmToolBarCfg::cxbtnMoveDownClick()
{
    const int row = FocusedRow(ui->cxtlRightList);
    if (row < 0 || row >= m_rightRows->rowCount() - 1)
        return;
    // Moving down is done by lifting the next row over this one: for row 1, row 2 goes in front of
    // 1, and the chosen row ends up at 2.
    m_rightRows->MoveInFront(row + 1, row);
    ui->cxtlRightList->setCurrentIndex(m_rightRows->index(row + 1, 0));
    bModified = true;
}

void TfrmToolBarCfg::cxbtnOKClick()
{
    if (bModified) {
        // A separator at the very start of the row would only be an empty gap.
        if (m_rightRows->rowCount() > 0 && IsSeparatorRow(m_rightRows->Row(0)))
            m_rightRows->Remove(0);
        {
            TIniFile layout(m_layoutFilePath);
            // The old count has to be read before BtnCount is overwritten. Going from 5 entries to
            // 3, keys 0 to 4 must all go, or 3 and 4 would stay behind.
            const int oldCount = ReadToolBarCount(layout);
            RemoveToolBarEntries(layout, oldCount);
            const std::vector<TToolBarRow> &rows = m_rightRows->Rows();
            layout.WriteInteger(ToolBarLayout::Section, ToolBarLayout::CountKey, int(rows.size()));
            // The position in the right list becomes the key, which is how the order is stored.
            for (size_t j = 0; j < rows.size(); ++j) {
                layout.WriteString(ToolBarLayout::Section, QString::number(j),
                                   JoinToolBarEntry(rows[j].Name, rows[j].MenuID));
            }
            // Written out, and layout destroyed at the end of this block, before the callback
            // runs, so a rebuild that reads the file finds the new entries.
            layout.UpdateFile();
        }
        // An empty std::function throws when called, so a dialog opened without a callback just
        // saves.
        if (m_rebuildToolBar)
            m_rebuildToolBar();
    }
    accept();
}

void ShowToolBarCfg(TGlobalMan &environment, QWidget *parent, const TImageList *images,
                    std::function<void()> rebuildToolBar)
{
    // The parent may go while the dialog runs (and take the dialog with it): hold it weakly.
    QPointer<TfrmToolBarCfg> dialog =
        new TfrmToolBarCfg(environment, images, ToolBarCfgFilePathIn(environment.ProgramFolder(), environment.DataFolder()),
                           std::move(rebuildToolBar), parent);
    // Runs on every way out, an exception from FormShow included. If the parent has already
    // deleted the dialog, the QPointer is null and the delete does nothing.
    const auto destroyDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    // Filled before it shows, so a failed load leaves no half-filled dialog that could save.
    dialog->FormShow();
    dialog->exec();
}
