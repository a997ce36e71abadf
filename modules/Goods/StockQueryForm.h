#pragma once
/// \brief 库存查询: per article the stock (在库), what reviewed orders not yet shipped hold of it
/// (已占用), what is left (可用) and its reorder point, searched by code or name. Double-click or
/// Enter on an article opens its journal (库存流水).
#include <QVariant>
#include <QWidget>

class QLineEdit;
class TDataGrid;
class TPagingBar;
struct TPagedQuery;

class TfrmStockQuery : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmStockQuery(QWidget *parent = nullptr);

    /// Reads the articles again; false when the server refused (message shown).
    bool Reload();
    TDataGrid *Grid() const { return m_grid; }
    /// Shows the journal of the article in row (the one already open for it, or a new window);
    /// null when the row holds no article.
    QWidget *OpenJournal(int row);

private:
    QLineEdit *m_search;
    TDataGrid *m_grid;
    QString m_searched;   ///< the search of the rows shown
};

/// The stock moves of one article, a window of its own: paged by (MoveTime, MoveID) like the
/// order list, each page newest last, with the balance after each move.
class TfrmStockJournal : public QWidget
{
    Q_OBJECT
public:
    /// article: code and name, for the title.
    TfrmStockJournal(QVariant goodsId, const QString &article, QWidget *parent = nullptr);

    QVariant GoodsID() const { return m_goodsId; }
    /// Reads the newest page and the count again; false when the server refused (message shown).
    bool Reload();
    TDataGrid *Grid() const { return m_grid; }

private:
    TPagedQuery Query() const;

    QVariant m_goodsId;
    TDataGrid *m_grid;
    TPagingBar *m_paging;
};
