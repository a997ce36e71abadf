#pragma once
/// \brief The PostgreSQL back end (and engines that speak its protocol) through libpq.
///
/// The connection opens at its first statement, with every session setting in the start-up packet
/// (so that a re-opened connection and a pooler need nothing sent afterwards); one lost since the
/// last statement is re-opened before the next, and a read the break cut off is sent again. Values
/// are bound and decoded by PgValues.h, passwords handled by PgAuthentication.h.
#include "ServerConnection.h"

/// A connection as the user of the location's URI (the password from libpq's own sources).
std::unique_ptr<TServerConnection> CreatePgConnection(const TServerLocation &location, int requestTimeoutSeconds);
