/*
 * Turns a row count, a wanted page and a page size into the page's number, size and row offset,
 * and supplies the page size lists use.
 */
#include "PageWindow.h"

#include "ModuleEnv.h"

#include <limits>

TPageWindow TPageWindow::Of(qint64 total, int wantedPage, int pageSize)
{
    TPageWindow window;
    window.Limit = qMax(1, pageSize);
    total = qMax<qint64>(0, total);
    // Divided first, so that a count near the top of qint64 cannot overflow.
    const qint64 pages = total / window.Limit + (total % window.Limit != 0 ? 1 : 0);
    window.PageCount = int(qBound<qint64>(1, pages, qint64(std::numeric_limits<int>::max())));
    // PageCount is at least 1, so the upper bound never falls below 0. With 61 rows at 30 a page,
    // wanted page 7 becomes page 2, offset 60.
    window.Page = qBound(0, wantedPage, window.PageCount - 1);
    window.Offset = qint64(window.Page) * window.Limit;
    return window;
}

int SessionPageSize()
{
    const TGlobalConst *session = ModuleEnv().GlobalConst;
    return session && session->LocalPageSize > 0 ? session->LocalPageSize : 30;
}
