#pragma once
/// \brief libpq's own words for a connection that failed, said in Chinese for the operator.
#include <QString>

/// What the operator reads when the connection to the server named displayName could not be made:
/// the cause in Chinese on the first line (refused, no such host, no route, time-out, certificate,
/// too many connections, no such database), libpq's detail on the second, with its tabs and line
/// breaks folded into single spaces.
QString PgConnectFailure(const QString &displayName, const QString &libpqMessage);
