/*
 * Shows the login log of the session's account in a paged grid over a date range. The date bar's
 * query signal makes the paging bar requery, the paging bar takes its query from a lambda that
 * reads the date bar, and the rows it reads go to the grid. An operator of group 0 gets the same
 * log as the first of two tabs, with the operator audit in the second.
 */
#include "LoginLogForm.h"

#include "ModuleCommon.h"
#include "OperatorAdmin.h"
#include "OperatorAuditList.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>


TfrmLoginLog::TfrmLoginLog(QWidget *parent)
    : QWidget(parent), m_filter(new TDateRangeBar(7, this)),
      m_grid(new TDataGrid({{.Field = QStringLiteral("LogTime"), .Caption = QStringLiteral("时间"), .IsDate = true},
                            {QStringLiteral("Operator"), QStringLiteral("操作员")},
                            {QStringLiteral("LogDetail"), QStringLiteral("内容")}},
                           this)),
      m_paging(new TPagingBar(TPagingBar::TLabel::PageAndCount,
                              [this]() -> TPagedQuery {
                                  // Evaluated at each call, so the dates are those in the filter
                                  // at that moment. LogID follows LogTime as the second key,
                                  // giving entries with the same time a fixed order across pages.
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
    // Group 0 finds the operator audit beside the log, read when its tab is first shown.
    bool group0 = false;
    // The flag stays false unless the check completes, so the tabs appear only after a confirmed
    // answer.
    GuardedServerCall(this, [&group0] { group0 = TOperatorAdmin().SessionIsGroup0(); });
    if (group0) {
        auto *tabs = new QTabWidget(this);
        tabs->setObjectName(QStringLiteral("tabLogs"));
        auto *logPage = new QWidget(tabs);
        LayOutListWindow(logPage, m_filter, m_grid, bottom);
        tabs->addTab(logPage, QStringLiteral("登录日志"));
        // The audit list is made when its tab is first shown: until then the log's page holds the
        // only list, and nothing of the audit is read.
        auto *auditPage = new QWidget(tabs);
        auto *auditLayout = new QVBoxLayout(auditPage);
        auditLayout->setContentsMargins(0, 0, 0, 0);
        tabs->addTab(auditPage, QStringLiteral("操作员变更"));
        // The findChild test makes the list once only: a later visit to the tab finds it under
        // auditPage and returns. With auditPage as context object, the connection ends when the
        // page is destroyed.
        connect(tabs, &QTabWidget::currentChanged, auditPage, [auditPage, auditLayout, tabs](int index) {
            if (tabs->widget(index) != auditPage || auditPage->findChild<TOperatorAuditList *>())
                return;
            auto *audit = new TOperatorAuditList(auditPage);
            auditLayout->addWidget(audit);
            audit->Reload();
        });
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tabs);
    } else {
        LayOutListWindow(this, m_filter, m_grid, bottom);
    }
    // Both connections precede Reload, because rows signalled before them would not reach the
    // grid.
    connect(m_filter, &TDateRangeBar::QueryRequested, m_paging, &TPagingBar::Requery);
    connect(m_paging, &TPagingBar::RowsRead, m_grid, &TDataGrid::SetRows);
    Reload();
}

bool TfrmLoginLog::Reload()
{
    return m_paging->Reload();
}
