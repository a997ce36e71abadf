#pragma once
/// \brief Where the server database is: the setting, its URI forms and the server's short name.
///
/// URI forms: "sqlite:<file>" (relative to the data folder, see ProgramFolder.h) for the embedded server file,
/// "postgresql://..." or "postgres://..." (a libpq URI) for PostgreSQL and engines that speak
/// its protocol. A password or SSL key password is refused wherever libpq would read one (also
/// inside a dbname that is itself a connection string or URI), and no error text repeats it:
/// libpq reads the password from ~/.pgpass, a service file or PGPASSWORD instead.
#include <QString>

#include "ProgramFolder.h"

struct TServerLocation
{
    enum class Kind { Sqlite, PostgreSql };

    Kind kind = Kind::Sqlite;
    QString sqlitePath;     ///< absolute path of the embedded server file
    QString pgConnInfo;     ///< the libpq URI as given
    QString displayName;    ///< short name for captions, e.g. "本地演示服务器" or "db.example:5432/shop"

    /// Throws ShellException for an unknown form or a URI holding a password.
    /// A relative sqlite: file is taken in dataDir, where the program may write.
    static TServerLocation Parse(const QString &uri, const QString &dataDir);
};

/// Refuses settings that could hand the password to someone other than the server: to a host
/// off this machine, libpq must check the server's certificate (sslmode=verify-full or verify-ca,
/// the CA given by sslrootcert=) and prove the password bound to that TLS session
/// (channel_binding=require), so that a server, or anyone in between, that declines TLS or
/// presents another certificate never gets to ask for the password in clear or as md5.
/// Unix sockets, "localhost" and loopback addresses are exempt; every host of a fail-over list is
/// checked. keywords and values are those of PQconnectdbParams with dbname expanded; the settings
/// checked are the ones libpq would use, including a service file and the PG* environment.
/// Opens no connection. Throws ShellException naming the missing setting, or libpq's reason when
/// it cannot complete the settings (e.g. a service its file does not define).
void RequireProtectedPassword(const char *const *keywords, const char *const *values);

/// The name of the PostgreSQL database the location's connections reach, as libpq completes it
/// (the URI, a service file, PGDATABASE). Operators' login roles are named after it. Opens no
/// connection; throws ShellException as RequireProtectedPassword does.
QString ResolvedDatabaseName(const TServerLocation &location);

inline constexpr const char *kDefaultServerUri = "sqlite:server.db";
inline constexpr const char *kServerUriEnv = "VARNHOLT_SERVER_URI";

/// Parse() with relative sqlite: files in the program folder's data folder, which is made when
/// such a file lies in it (a PostgreSQL server or an absolute file path leaves it alone).
TServerLocation LocateServer(const QString &uri, const QString &programDir);

/// The configured URI: VARNHOLT_SERVER_URI, else [Server] Uri= of DataModule.ini, else the default
/// embedded file. DataModule.ini is FindSettingsFile()'s: beside the executable for a writable
/// program folder; else the user's data folder, /etc/varnholt-ol, the program folder, first found.
QString ConfiguredServerUri(const QString &programDir);

inline constexpr int kDefaultRequestTimeoutSeconds = 30;
inline constexpr const char *kRequestTimeoutEnv = "VARNHOLT_REQUEST_TIMEOUT";

/// Seconds a server request may wait or run before it fails: VARNHOLT_REQUEST_TIMEOUT, else
/// [Server] RequestTimeout= of DataModule.ini (found as above), else 30. A value that is not
/// a whole number from 1 to 3600 counts as absent.
int ConfiguredRequestTimeout(const QString &programDir);

