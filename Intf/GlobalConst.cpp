#include "GlobalConst.h"

#include "LocalConnection.h"

namespace {
TGlobalConst *g_session = nullptr;
}

TGlobalConst::TGlobalConst()
{
    if (!g_session)
        g_session = this;
}

TGlobalConst::~TGlobalConst()
{
    delete ConfigDB;
    ConfigDB = nullptr;
    delete LocalDB;
    LocalDB = nullptr;
    delete InitDB;
    InitDB = nullptr;
    if (g_session == this)
        g_session = nullptr;
    // The members then go in reverse order: the two lists before the two texts.
}

TGlobalConst *SessionGlobalConst()
{
    return g_session;
}
