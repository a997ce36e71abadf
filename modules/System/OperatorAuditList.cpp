/*
 * Lists the operator audit of the session's account in pages over a date range. The date bar's
 * query signal starts a requery, the paging bar asks the lambda for the query, and the rows it
 * reads go to the grid. Construction only builds and connects these parts, so whoever makes the
 * list must call Reload to fill it.
 */
#include "OperatorAuditList.h"

#include "ModuleCommon.h"

#include <QHBoxLayout>

TOperatorAuditList::TOperatorAuditList(QWidget *parent)
    : QWidget(parent), m_filter(new TDateRangeBar(30, this)),
      m_grid(new TDataGrid({{.Field = QStringLiteral("AuditTime"), .Caption = QStringLiteral("时间"), .IsDate = true},
                            {QStringLiteral("Actor"), QStringLiteral("操作人")},
                            {QStringLiteral("Target"), QStringLiteral("对象")},
                            {QStringLiteral("Action"), QStringLiteral("操作")},
                            {QStringLiteral("Detail"), QStringLiteral("内容")}},
                           this)),
      m_paging(new TPagingBar(TPagingBar::TLabel::PageAndCount,
                              [this]() -> TPagedQuery {
                                  // The three placeholders of the filter take Params in the order
                                  // given, with the end date exclusive. WriteAudit stores times to
                                  // the second, so several rows can share one; AuditID then
                                  // settles their order between pages.
                                  return {.Columns = QStringLiteral("AuditID, AuditTime, Actor, Target, Action, Detail"),
                                          .From = QStringLiteral("G_OperatorAudit"),
                                          .Filter = QStringLiteral("UserID = ? and AuditTime >= ? and AuditTime < ?"),
                                          .Params = {SessionUserID(), m_filter->FromText(), m_filter->ToExclusiveText()},
                                          .OrderKeys = {QStringLiteral("AuditTime"), QStringLiteral("AuditID")},
                                          .FilterText = m_filter->FilterText()};
                              },
                              this))
{
    setObjectName(QStringLiteral("OperatorAudit"));
    m_grid->SetEmptyText(QStringLiteral("没有符合条件的操作员变更记录 — 调整日期"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    AddExportButton(this, m_grid, m_paging, bottom);
    bottom->addWidget(m_paging);
    LayOutListWindow(this, m_filter, m_grid, bottom);
    connect(m_filter, &TDateRangeBar::QueryRequested, m_paging, &TPagingBar::Requery);
    connect(m_paging, &TPagingBar::RowsRead, m_grid, &TDataGrid::SetRows);
}

bool TOperatorAuditList::Reload()
{
    return m_paging->Reload();
}
