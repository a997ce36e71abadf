#pragma once
/// \brief The modal dialog in which the user picks the menu entries of the toolbar and puts
/// them in order; confirming a change rewrites ToolBarCfg.ini and has the toolbar rebuilt.
#include <QDialog>
#include <functional>
#include <memory>

class QTreeView;
class TGlobalMan;
class TImageList;
class TToolBarRowModel;
namespace Ui {
class TfrmToolBarCfg;
}

class TfrmToolBarCfg : public QDialog
{
    Q_OBJECT
public:
    /// The entries offered are those of the environment's operator; images: the toolbar's
    /// pictures (may be null); rebuildToolBar runs after a saved change.
    TfrmToolBarCfg(TGlobalMan &environment, const TImageList *images, QString layoutFilePath,
                   std::function<void()> rebuildToolBar, QWidget *parent = nullptr);
    ~TfrmToolBarCfg() override;

    /// Fills both lists: the entries the user may use, then the buttons chosen so far.
    /// An error of the data module escapes (no data module is one too).
    void FormShow();

    void cxbtnLeftToRightClick();
    void cxbtnRightToLeftClick();
    void cxbtnMoveUpClick();
    void cxbtnMoveDownClick();
    /// Writes the layout when the right list was changed, then closes. A write error escapes
    /// and leaves the dialog open.
    void cxbtnOKClick();

    bool Modified() const { return bModified; }
    const TToolBarRowModel &LeftRows() const { return *m_leftRows; }
    const TToolBarRowModel &RightRows() const { return *m_rightRows; }

    /// The query for the entries the user may use.
    static QString AvailableMenusSQL(qint32 userId, qint32 groupId);

private:
    void LoadAvailableMenus();
    void LoadChosenButtons();
    static int FocusedRow(const QTreeView *list);
    static void SetUpList(QTreeView *list, TToolBarRowModel *rows);

    TGlobalMan &m_environment;
    std::unique_ptr<Ui::TfrmToolBarCfg> ui;
    TToolBarRowModel *m_leftRows;
    TToolBarRowModel *m_rightRows;
    QString m_layoutFilePath;
    std::function<void()> m_rebuildToolBar;
    bool bModified = false;
};

/// Creates the dialog for the environment's layout file, fills it, shows it modally and
/// destroys it. An error while filling it escapes before anything is shown.
void ShowToolBarCfg(TGlobalMan &environment, QWidget *parent, const TImageList *images,
                    std::function<void()> rebuildToolBar);
