#include "LoginLogForm.h"

#include "ModuleCommon.h"

#include <QHBoxLayout>


TfrmLoginLog::TfrmLoginLog(QWidget *parent)
    : QWidget(parent), m_filter(new TDateRangeBar(7, this)),
      m_grid(new TDataGrid({{.Field = QStringLiteral("LogTime"), .Caption = QStringLiteral("时间"), .IsDate = true},
                            {QStringLiteral("Operator"), QStringLiteral("操作员")},
                            {QStringLiteral("LogDetail"), QStringLiteral("内容")}},
                           this)),
      m_paging(new TPagingBar(TPagingBar::TLabel::PageAndCount,
                              [this]() -> TPagedQuery {
                                  return {.Columns = QStringLiteral("LogID, LogTime, Operator, LogDetail"),
                                          .From = QStringLiteral("G_SysLoginLog"),
                                          .Filter = QStringLiteral("UserID = ? and LogTime >= ? and LogTime < ?"),
                                          .Params = {SessionUserID(), m_filter->FromText(), m_filter->ToExclusiveText()},
                                          .OrderKeys = {QStringLiteral("LogTime"), QStringLiteral("LogID")},
                                          .FilterText = m_filter->FilterText()};
                              },
                              this))
{
    setObjectName(QStringLiteral("TfrmLoginLog"));
    m_grid->SetEmptyText(QStringLiteral("没有符合条件的登录记录 — 调整日期"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    AddExportButton(this, m_grid, m_paging, bottom);
    bottom->addWidget(m_paging);
    LayOutListWindow(this, m_filter, m_grid, bottom);
    connect(m_filter, &TDateRangeBar::QueryRequested, m_paging, &TPagingBar::Requery);
    connect(m_paging, &TPagingBar::RowsRead, m_grid, &TDataGrid::SetRows);
    Reload();
}

bool TfrmLoginLog::Reload()
{
    return m_paging->Reload();
}
