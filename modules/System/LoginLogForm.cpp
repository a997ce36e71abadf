#include "LoginLogForm.h"

#include "ModuleCommon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kWhere = QStringLiteral(" from G_SysLoginLog where UserID = ? and LogTime >= ? and LogTime < ?");
}

TfrmLoginLog::TfrmLoginLog(QWidget *parent)
    : QWidget(parent), m_filter(new TDateRangeBar(7, this)),
      m_grid(new TDataGrid({{QStringLiteral("LogTime"), QStringLiteral("时间")},
                            {QStringLiteral("Operator"), QStringLiteral("操作员")},
                            {QStringLiteral("LogDetail"), QStringLiteral("内容")}},
                           this)),
      m_pageLabel(new QLabel(this)), m_prev(new QPushButton(QStringLiteral("上一页"), this)),
      m_next(new QPushButton(QStringLiteral("下一页"), this))
{
    setObjectName(QStringLiteral("TfrmLoginLog"));
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_prev);
    bottom->addWidget(m_pageLabel);
    bottom->addWidget(m_next);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_filter);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);
    connect(m_filter, &TDateRangeBar::QueryRequested, this, [this] {
        m_page = 0;
        Reload();
    });
    connect(m_prev, &QPushButton::clicked, this, [this] {
        --m_page;
        Reload();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        ++m_page;
        Reload();
    });
    Reload();
}

int TfrmLoginLog::PageSize() const
{
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    return session && session->LocalPageSize > 0 ? session->LocalPageSize : 30;
}

bool TfrmLoginLog::Reload()
{
    return GuardedServerCall(this, [this] {
        const QVariantList params{SessionUserID(), m_filter->FromText(), m_filter->ToExclusiveText()};
        auto count = OpenParamQuery(QStringLiteral("select count(1) as Num") + kWhere, params);
        m_total = count->IsEmpty() ? 0 : count->FieldValue(QStringLiteral("Num")).toLongLong();
        const int pages = int(qMax<qint64>(1, (m_total + PageSize() - 1) / PageSize()));
        m_page = qBound(0, m_page, pages - 1);
        QVariantList pageParams = params;
        pageParams << PageSize() << qint64(m_page) * PageSize();
        m_grid->SetRows(*OpenParamQuery(QStringLiteral("select LogID, LogTime, Operator, LogDetail") + kWhere
                                            + QStringLiteral(" order by LogTime desc, LogID desc limit ? offset ?"),
                                        pageParams));
        m_pageLabel->setText(QStringLiteral("第 %1 / %2 页，共 %3 条").arg(m_page + 1).arg(pages).arg(m_total));
        m_prev->setEnabled(m_page > 0);
        m_next->setEnabled(m_page + 1 < pages);
    });
}
