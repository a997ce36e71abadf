/*
 * Builds the shared notifier on the first call and returns it.
 */
#include "OrderNotifier.h"

TOrderNotifier &TOrderNotifier::Instance()
{
    static TOrderNotifier notifier;
    return notifier;
}
