#pragma once
/// \brief Which rows one page of a list holds, from the list's row count and the wanted page.
#include <QtGlobal>

struct TPageWindow
{
    int Page = 0;        ///< zero-based, clamped into the list
    int PageCount = 1;   ///< an empty list still has one (empty) page
    int Limit = 0;       ///< rows a page holds
    qint64 Offset = 0;   ///< rows before the page

    /// The wanted page clamped to the first or last page; a page size below 1 counts as 1.
    static TPageWindow Of(qint64 total, int wantedPage, int pageSize);
};

/// Rows a page holds: the session's LocalPageSize, 30 without a session or a positive value.
int SessionPageSize();
