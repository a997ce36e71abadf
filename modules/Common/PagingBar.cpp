#include "PagingBar.h"

#include "ModuleEnv.h"
#include "PageWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <limits>

TPagingBar::TPagingBar(TLabel label, std::function<TPagedQuery()> query, QWidget *parent)
    : QWidget(parent), m_labelKind(label), m_query(std::move(query)),
      m_prev(new QPushButton(QStringLiteral("上一页"), this)), m_label(new QLabel(this)),
      m_next(new QPushButton(QStringLiteral("下一页"), this))
{
    setObjectName(QStringLiteral("pagingBar"));
    m_prev->setObjectName(QStringLiteral("btnPrevPage"));
    m_label->setObjectName(QStringLiteral("lblPage"));
    m_next->setObjectName(QStringLiteral("btnNextPage"));
    // Sits in the form's bottom row as the three widgets did: no margins, never wider than needed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_prev);
    layout->addWidget(m_label);
    layout->addWidget(m_next);
    connect(m_prev, &QPushButton::clicked, this, &TPagingBar::GoPrevious);
    connect(m_next, &QPushButton::clicked, this, &TPagingBar::GoNext);
}

bool TPagingBar::GoFirst()
{
    return GoToPage(0);
}

bool TPagingBar::GoPrevious()
{
    return GoToPage(m_page - 1);
}

bool TPagingBar::GoNext()
{
    return GoToPage(m_page + 1);
}

bool TPagingBar::GoLast()
{
    return GoToPage(std::numeric_limits<int>::max());   // clamped once the count is read
}

bool TPagingBar::Reload()
{
    return GoToPage(m_page);
}

bool TPagingBar::GoToPage(int page)
{
    return GuardedServerCall(this, [&] {
        const TPagedQuery query = m_query();
        Q_ASSERT(!query.OrderKeys.isEmpty());
        QString totalsSql = QStringLiteral("select count(1) as Num");
        if (!query.ExtraTotals.isEmpty())
            totalsSql += QStringLiteral(", ") + query.ExtraTotals;
        const auto totals = OpenParamQuery(totalsSql + query.FromWhere, query.Params);
        const qint64 total = totals->IsEmpty() ? 0 : totals->FieldValue(QStringLiteral("Num")).toLongLong();
        const TPageWindow window = TPageWindow::Of(total, page, SessionPageSize());

        QVariantList pageParams = query.Params;
        pageParams << window.Limit << window.Offset;
        const auto rows = OpenParamQuery(QStringLiteral("select ") + query.Columns + query.FromWhere
                                             + QStringLiteral(" order by ") + query.OrderKeys.join(QStringLiteral(" desc, "))
                                             + QStringLiteral(" desc limit ? offset ?"),
                                         pageParams);
        m_page = window.Page;
        m_pageCount = window.PageCount;
        m_total = total;
        m_totalKnown = true;
        emit RowsRead(*rows);
        emit TotalsRead(*totals);
        ShowState();
    });
}

void TPagingBar::ShowState()
{
    QString text = QStringLiteral("第 %1 / %2 页").arg(m_page + 1).arg(m_pageCount);
    if (m_labelKind == TLabel::PageAndCount)
        text += QStringLiteral("，共 %1 条").arg(m_total);
    m_label->setText(text);
    m_prev->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < m_pageCount);
}
