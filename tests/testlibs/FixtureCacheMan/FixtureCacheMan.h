#pragma once
/// \brief Test cache manager (built as CacheMan.dll): GetCacheTable(name) loads
/// "select * from <name>" through the data module it was initialised with (the fixture data
/// module serves it from fixture.db), keeps the rows until RefreshTable(name), and returns
/// null when the data module is missing or the query fails. Table names are plain identifiers
/// ([A-Za-z0-9_]); anything else returns null.
