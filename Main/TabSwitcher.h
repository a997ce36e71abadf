#pragma once
/// \brief The small list that Ctrl+Tab shows over the main window while Ctrl is held: the
/// open tabs in the order Ctrl+Tab steps through, the one the switch will land on marked.
///
/// It never takes the keyboard: the keys keep going where the operator works, and whoever
/// steps moves the mark. A click on a caption chooses that tab at once.
#include <QFrame>

class QListWidget;

class TTabSwitcher final : public QFrame
{
    Q_OBJECT
public:
    /// A child of window, shown centred over it.
    explicit TTabSwitcher(QWidget *window);

    /// Shows the captions (as the tabs show them) with the one at landing marked.
    void ShowList(const QStringList &captions, int landing);
    QListWidget *List() const { return m_list; }

signals:
    /// A caption was clicked: its position in the list last shown.
    void chosen(int position);

private:
    void PlaceOverWindow();

    QListWidget *m_list;
};
