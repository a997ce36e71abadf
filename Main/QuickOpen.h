#pragma once
/// \brief Quick open (Ctrl+K): a small pop-up over the main window with a search field and the
/// menu entries that match it (caption, menu path, shortcut), best first. Enter or a double-click
/// opens the chosen entry through the handler given, as a click on the menu item would.
#include "QuickOpenIndex.h"

#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QTreeView;
class TQuickOpenModel;

class TQuickOpen final : public QDialog
{
    Q_OBJECT
public:
    using OpenHandler = std::function<void(QAction *item)>;

    /// Searches menuBar's entries; parent is the window it pops up over.
    TQuickOpen(const QMenuBar &menuBar, OpenHandler open, QWidget *parent);
    ~TQuickOpen() override;

    /// Indexes the menu as it is now and shows the pop-up with an empty search field.
    void Popup();

    QLineEdit *SearchField() const { return m_search; }
    QTreeView *HitList() const { return m_list; }
    /// The entries listed, in the order shown.
    QList<QAction *> Hits() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Search(const QString &text);
    void OpenRow(int row);

    const QMenuBar &m_menuBar;
    OpenHandler m_open;
    TQuickOpenIndex m_index;
    QLineEdit *m_search;
    QTreeView *m_list;
    TQuickOpenModel *m_model;
    QLabel *m_noMatch;
};
