// A password goes to a server off this machine only over TLS with a verified certificate and
// channel binding: weaker settings are refused before anything is sent, wherever libpq takes them
// from (URI, service file, environment).
#include "ServerTestSupport.h"

#include "OperatorRole.h"
#include "ServerLocation.h"
#include "ShellException.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QtEndian>

#include <memory>

namespace {

// MakeServerCertificate puts this name into both the CN and the subjectAltName. Two test rows
// spell it out again, the loopback hostaddr URI and the "does not match host name" refusal, so a
// change here must reach them too.
const QString kTlsName = QStringLiteral("varnholt-tls.test");   // on the test certificate; reached through hostaddr

QString NeedsSslMode(const QString &host)
{
    return QStringLiteral("服务器 %1 不在本机：连接必须设置 sslmode=verify-full（或 verify-ca）").arg(host);
}

// Expected once sslmode is strong enough. A URI that fails on both counts, such as sslmode=prefer
// with no channel_binding, is expected to give the NeedsSslMode text instead.
QString NeedsChannelBinding(const QString &host)
{
    return QStringLiteral("服务器 %1 不在本机：连接必须设置 channel_binding=require").arg(host);
}

// Sets (or, for an empty value, removes) an environment variable for the lifetime of the object.
class TScopedEnv
{
public:
    // The old value is read in the initialiser list, before the body changes the variable; read
    // any later, it would already be the new one.
    TScopedEnv(const QByteArray &name, const QByteArray &value) : m_name(name), m_saved(qgetenv(name.constData()))
    {
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
    ~TScopedEnv()
    {
        // qgetenv gives a null array for a variable that was not set, so such a variable is
        // removed again and not left behind with an empty value.
        if (m_saved.isNull())
            qunsetenv(m_name.constData());
        else
            qputenv(m_name.constData(), m_saved);
    }
    // A copy would restore the variable a second time, perhaps over a value set in between.
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
    QByteArray m_name;
    QByteArray m_saved;
};

// The check as the data module runs it before each connection: the URI as dbname.
QString CheckError(const QString &uri)
{
    // A named variable, because values holds a bare pointer into these bytes; a temporary would be
    // gone before the check reads them.
    const QByteArray dbname = uri.toUtf8();
    // The two arrays run in parallel: values[i] belongs to keywords[i], and a null pointer ends
    // both. An entry added to one needs its partner in the other.
    const char *keywords[] = {"connect_timeout", "dbname", nullptr};
    const char *values[] = {"5", dbname.constData(), nullptr};
    // An accepted URI comes back as the text "<no error>", which protectedPassword compares with.
    return ErrorOf([&] { RequireProtectedPassword(keywords, values); });
}

// A server that declines TLS and asks for the password in clear, as a man in the middle would.
// It runs on a thread of its own so that it answers while a blocking libpq call waits, and keeps
// every byte it gets.
class TCleartextServer : public QThread
{
public:
    TCleartextServer()
    {
        start();
        // Waits until run() has tried to listen, so m_port is settled before a caller can read it.
        // If listening fails, the release still comes and the port stays 0, which the test checks.
        m_ready.acquire();
    }
    ~TCleartextServer() override
    {
        // quit() ends the event loop in run(), and wait() holds the destructor until the thread
        // has left it. Without the wait, the socket handlers could still use the mutex and the
        // buffers while they are being destroyed; without quit(), the wait would not end.
        quit();
        wait();
    }
    quint16 Port() const { return m_port; }
    int Connections() const
    {
        // Serve changes the count on the server thread while the test asks from its own, so both
        // take the lock. Received and Passwords do the same and return copies.
        const QMutexLocker lock(&m_mutex);
        return m_connections;
    }
    QByteArray Received() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_received;
    }
    /// Bodies of the password messages ('p') received.
    QByteArrayList Passwords() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_passwords;
    }

protected:
    void run() override
    {
        // Created inside run() so that the server and its sockets belong to this thread and are
        // driven by its exec(). A member built in the constructor would belong to the thread that
        // created the object, which is blocked during a libpq call.
        QTcpServer server;
        // No port is given, so the system picks a free one and parallel runs do not collide.
        if (server.listen(QHostAddress::LocalHost))
            m_port = server.serverPort();
        // The loop takes whatever is pending, since several connections may be waiting by the time
        // the handler runs.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                Serve(socket);
        });
        // Released only after the handler is connected. A client that connects before exec()
        // starts waits in the listen queue and is served once the loop runs.
        m_ready.release();
        exec();
    }

private:
    // Plays the server's side of a login in two phases. Until *started is set, messages have no
    // type byte and begin with their length; after that each begins with a type byte. The handler
    // runs once per arrival of data, which may carry half a message or several, so it consumes
    // whole messages and leaves the rest in the buffer.
    void Serve(QTcpSocket *socket)
    {
        {
            const QMutexLocker lock(&m_mutex);
            ++m_connections;
        }
        // Buffer and phase must outlive this call and be separate for each connection. The handler
        // holds them through shared pointers, so they are freed with the connection it is attached
        // to.
        auto buffer = std::make_shared<QByteArray>();
        auto started = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, started] {
            const QByteArray got = socket->readAll();
            {
                // Recorded before any parsing, so even an incomplete or unknown message shows up
                // in Received(). The test's claim that not one byte arrived rests on this.
                const QMutexLocker lock(&m_mutex);
                m_received += got;
            }
            *buffer += got;
            while (!*started) {   // untyped messages: SSL or GSS request, then the start-up packet
                // Eight bytes are the least that can be judged: a four-byte length and a four-byte
                // code, both big-endian.
                if (buffer->size() < 8)
                    return;
                const quint32 size = qFromBigEndian<quint32>(buffer->constData());
                // The length counts itself, so size is the whole message. A bare request has size
                // 8 and is complete as soon as the code can be read.
                if (quint32(buffer->size()) < size)
                    return;
                const quint32 code = qFromBigEndian<quint32>(buffer->constData() + 4);
                buffer->remove(0, qsizetype(size));
                if (code == 80877103 || code == 80877104) {
                    // After this refusal the client may go on with its next untyped message on the
                    // same connection, so the loop stays in the first phase.
                    socket->write("N", 1);   // no TLS, no GSS encryption
                } else {
                    // Nine bytes: the type 'R', then the length 8, which covers itself and the
                    // four-byte request code but not the type byte.
                    const char askPassword[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};   // cleartext password, please
                    socket->write(askPassword, sizeof askPassword);
                    *started = true;
                }
            }
            while (buffer->size() >= 5) {   // typed messages
                const quint32 size = qFromBigEndian<quint32>(buffer->constData() + 1);
                // Here the length leaves out the type byte, so a whole message takes size + 1
                // bytes.
                if (quint32(buffer->size()) < size + 1)
                    return;
                const char type = buffer->at(0);
                // Skips the type and the length. For an 11-character password the body is 12 bytes
                // with its closing NUL, size is 16 and the message 17: mid(5, 12) is exactly the
                // body.
                const QByteArray body = buffer->mid(5, qsizetype(size) - 4);
                buffer->remove(0, qsizetype(size) + 1);
                // Typed messages of other kinds are dropped without an answer.
                if (type == 'p') {
                    {
                        const QMutexLocker lock(&m_mutex);
                        m_passwords.append(body);
                    }
                    // Hangs up without accepting the login, so the client ends with an error. The
                    // body was stored first, so it can be read once the client has reported that
                    // error.
                    socket->disconnectFromHost();
                    return;
                }
            }
        });
    }

    // Starts at zero, so the constructor blocks until run() releases it.
    QSemaphore m_ready;
    // Written once, before the release of m_ready, and not changed afterwards; that is why Port()
    // needs no lock.
    quint16 m_port = 0;
    // Mutable so that the const getters can lock it.
    mutable QMutex m_mutex;
    int m_connections = 0;
    QByteArray m_received;
    QByteArrayList m_passwords;
};

// Runs openssl in dir; the error text when it fails.
QString RunOpenssl(const QString &dir, const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), args);
    // A missing openssl, a run longer than 60 seconds, a crash and a non-zero exit code all end
    // here. The text names the arguments, so it is not empty even when openssl printed nothing;
    // callers rely on that, as an empty string means success.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("openssl %1: %2").arg(args.join(u' '), QString::fromUtf8(process.readAllStandardError()));
    return QString();
}

// A self-signed CA (name.crt, name.key) that may sign server certificates.
QString MakeCa(const QString &dir, const QString &name)
{
    // With -nodes the key is written without a passphrase, so signing with it later does not stop
    // at a prompt. Two days of validity are enough, as initTestCase makes new certificates in a
    // temporary folder. The name goes into the subject as well, so two CAs made here differ in
    // both name and key.
    return RunOpenssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                            QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"), name + QStringLiteral(".crt"),
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                            QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                            QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// server.crt and server.key for kTlsName, signed by the CA ca.
QString MakeServerCertificate(const QString &dir)
{
    // The signing step reads the extensions from this file. The subjectAltName is what libpq
    // compares the host name with; it turns to the CN only when the certificate carries no such
    // name.
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("subjectAltName=DNS:" + kTlsName.toUtf8() + "\nextendedKeyUsage=serverAuth\n") < 0)
        return QStringLiteral("cannot write %1").arg(extensions.fileName());
    // Closing flushes the text to disk before openssl, a separate process, reads it.
    extensions.close();
    // The first step makes the key and an unsigned request; the second has the CA sign that
    // request. ca.crt and ca.key must already be in dir, so MakeCa for "ca" has to come first.
    QString why = RunOpenssl(dir, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                                   QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=") + kTlsName});
    // Signing is tried only when the request exists, so the text returned is that of the first
    // step to fail.
    if (why.isEmpty())
        why = RunOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                               QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                               QStringLiteral("-set_serial"), QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.crt")});
    return why;
}

// pg-cluster.sh start|stop for dir with extra environment; its output, or the error text.
bool RunClusterScript(const QString &action, const QString &dir, const QProcessEnvironment &env, QString *out)
{
    QProcess process;
    // This replaces the whole environment of the child, so callers start from the system
    // environment and add to it. An empty one would leave the script without PATH.
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"), {PgClusterScript(), action, dir});
    const bool finished = process.waitForFinished(180000);
    const bool ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // The caller may pass null when it does not want the text. Trimming matters on success: the
    // output of start is used as a URI, and its line end would become part of it.
    if (out)
        *out = QString::fromUtf8(ok ? process.readAllStandardOutput() : process.readAllStandardError()).trimmed();
    return ok;
}

// The statement has to name its column Value, since that is the field read. The result is text
// whatever the SQL type, so a count is compared with "1".
QString FirstValue(IDataModuleIntf *module, const QString &sql)
{
    TOpenSQLRequest request(sql);
    module->OpenRequest(&request);
    request.FDataSet->First();
    return request.FDataSet->FieldAsString(QStringLiteral("Value"));
}

} // namespace

// The three tests need different things. protectedPassword runs the check alone,
// decliningServerGetsNoPassword talks to a TCleartextServer of its own, and verifiedTlsLogin uses
// the PostgreSQL cluster and certificates that initTestCase sets up once for the class.
class TestServerTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void protectedPassword_data();
    void protectedPassword();
    void decliningServerGetsNoPassword_data();
    void decliningServerGetsNoPassword();
    void verifiedTlsLogin_data();
    void verifiedTlsLogin();

private:
    // Loaded once for the class. The modules made from it are locals of the test methods, so they
    // are gone before it is destroyed.
    TDataModuleLibrary m_library;
    QTemporaryDir m_certs;
    // The folder is deleted with this object, after cleanupTestCase has stopped the cluster that
    // runs in it.
    QTemporaryDir m_cluster;
    QString m_tlsPort;   ///< of the TLS cluster; empty when PostgreSQL tests are off
    QString m_tlsAdminUri;
};

void TestServerTls::initTestCase()
{
    QVERIFY2(m_library.IsLoaded(), qPrintable(m_library.Error()));
    // What libpq would read from this process's environment is each case's own choice.
    for (const char *name : {"PGHOST", "PGHOSTADDR", "PGSSLMODE", "PGCHANNELBINDING", "PGREQUIRESSL", "PGSERVICE",
                             "PGSERVICEFILE", "PGSSLROOTCERT", "PGTARGETSESSIONATTRS"})
        qunsetenv(name);
    qputenv("LANGUAGE", "en");   // libpq's reasons untranslated, as the cases quote them
    // Not a failure: m_tlsPort stays empty, so verifiedTlsLogin skips itself while the tests that
    // need no PostgreSQL still run.
    if (PgTestUri().isEmpty())
        return;
    QVERIFY(m_certs.isValid() && m_cluster.isValid());
    const QString dir = m_certs.path();
    // The braced list is evaluated from left to right, so "ca" exists when the server certificate
    // is signed. All three calls run before the first result is checked, and the earliest failure
    // is the one reported.
    for (const QString &why : {MakeCa(dir, QStringLiteral("ca")), MakeCa(dir, QStringLiteral("other-ca")), MakeServerCertificate(dir)})
        QVERIFY2(why.isEmpty(), qPrintable(why));
    // A copy of the whole environment plus the two paths, because RunClusterScript replaces the
    // environment of its child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PG_TLS_CERT"), m_certs.filePath(QStringLiteral("server.crt")));
    env.insert(QStringLiteral("PG_TLS_KEY"), m_certs.filePath(QStringLiteral("server.key")));
    QString out;
    QVERIFY2(RunClusterScript(QStringLiteral("start"), m_cluster.path(), env, &out), qPrintable(out));
    m_tlsAdminUri = out;
    // Set only after a successful start, so a non-empty port also tells cleanupTestCase that there
    // is a cluster to stop.
    m_tlsPort = QString::number(QUrl(out).port());
    // An operator's login role with a password (SCRAM-SHA-256 on this cluster).
    PgExecute(m_tlsAdminUri, QStringLiteral("create role %1 login password 'Zhao-Pass-1'")
                                 .arg(OperatorRoleName(QStringLiteral("varnholt_test"), QStringLiteral("demo"), QStringLiteral("zhao"))));
}

void TestServerTls::cleanupTestCase()
{
    if (!m_tlsPort.isEmpty())
        RunClusterScript(QStringLiteral("stop"), m_cluster.path(), QProcessEnvironment::systemEnvironment(), nullptr);
}

// The rows go from local targets, which need no settings, to remote ones, then to look-alike
// names, host lists and hostaddr, and last to settings from the environment and a service file.
// Plain string literals are stored as QString, which fits the uri and error columns.
void TestServerTls::protectedPassword_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("env");          // NAME=value, for this case only
    QTest::addColumn<QByteArray>("serviceFile");   // written to a file PGSERVICEFILE names
    QTest::addColumn<QString>("error");            // the start of the refusal; empty: accepted

    const QString remote = QStringLiteral("db.example.com");
    const QString safe = QStringLiteral("postgresql://db.example.com/varnholt?sslmode=verify-full&channel_binding=require");
    QTest::newRow("loopback address, no sslmode") << "postgresql://127.0.0.1:5432/varnholt" << QStringList() << QByteArray() << "";
    // The whole 127.x.x.x range counts as this machine, not just 127.0.0.1.
    QTest::newRow("other loopback address") << "postgresql://127.45.0.9/varnholt" << QStringList() << QByteArray() << "";
    // Mixed case, because host names are compared without regard to it.
    QTest::newRow("localhost") << "postgresql://LocalHost/varnholt" << QStringList() << QByteArray() << "";
    QTest::newRow("IPv6 loopback") << "postgresql://[::1]/varnholt" << QStringList() << QByteArray() << "";
    QTest::newRow("default Unix socket") << "postgresql:///varnholt" << QStringList() << QByteArray() << "";
    // The host part decodes to /var/run/postgresql; a leading slash marks a socket folder and not
    // a network name.
    QTest::newRow("Unix socket folder") << "postgresql://%2Fvar%2Frun%2Fpostgresql/varnholt" << QStringList() << QByteArray() << "";
    QTest::newRow("abstract Unix socket") << "postgresql:///varnholt?host=@varnholt" << QStringList() << QByteArray() << "";

    QTest::newRow("remote, no sslmode") << "postgresql://db.example.com/varnholt" << QStringList() << QByteArray() << NeedsSslMode(remote);
    // sslmode=require encrypts but does not insist on a verified certificate, so it is refused
    // even with channel binding set.
    QTest::newRow("remote, sslmode=require") << "postgresql://db.example.com/varnholt?sslmode=require&channel_binding=require"
                                             << QStringList() << QByteArray() << NeedsSslMode(remote);
    QTest::newRow("remote, sslmode=prefer") << "postgresql://db.example.com/varnholt?sslmode=prefer" << QStringList() << QByteArray()
                                            << NeedsSslMode(remote);
    QTest::newRow("remote, verify-full without channel_binding") << "postgresql://db.example.com/varnholt?sslmode=verify-full"
                                                                 << QStringList() << QByteArray() << NeedsChannelBinding(remote);
    QTest::newRow("remote, verify-full, channel_binding=prefer")
        << "postgresql://db.example.com/varnholt?sslmode=verify-full&channel_binding=prefer" << QStringList() << QByteArray()
        << NeedsChannelBinding(remote);
    QTest::newRow("remote, verify-full and channel_binding=require") << safe << QStringList() << QByteArray() << "";
    // verify-ca checks the issuer but not the host name; the check accepts it together with
    // channel binding.
    QTest::newRow("remote, verify-ca and channel_binding=require")
        << "postgresql://db.example.com/varnholt?sslmode=verify-ca&channel_binding=require" << QStringList() << QByteArray() << "";

    // A match on the beginning of the name would let this row and the next one through; both are
    // names that can resolve to another machine.
    QTest::newRow("name that starts like a loopback address") << "postgresql://127.0.0.1.example.com/varnholt" << QStringList()
                                                              << QByteArray() << NeedsSslMode(QStringLiteral("127.0.0.1.example.com"));
    QTest::newRow("name that starts like localhost") << "postgresql://localhost.example.com/varnholt" << QStringList() << QByteArray()
                                                     << NeedsSslMode(QStringLiteral("localhost.example.com"));
    // The last octet can be read as decimal 10 or as octal 8, depending on the parser, so the text
    // does not count as a loopback address.
    QTest::newRow("octet with a leading zero") << "postgresql://127.0.0.010/varnholt" << QStringList() << QByteArray()
                                               << NeedsSslMode(QStringLiteral("127.0.0.010"));
    // One local entry does not cover the list: libpq may move on to the second host, so that one
    // is judged too.
    QTest::newRow("fail-over to a remote host") << "postgresql://127.0.0.1,db2.example.com:5433/varnholt" << QStringList()
                                                << QByteArray() << NeedsSslMode(QStringLiteral("db2.example.com"));
    QTest::newRow("fail-over, both protected")
        << "postgresql://db1.example.com,db2.example.com/varnholt?sslmode=verify-full&channel_binding=require" << QStringList()
        << QByteArray() << "";
    // This row and the next show that name and address both have to be local. Here the name is at
    // fault and is quoted; in the next row it is the address.
    QTest::newRow("remote name, loopback hostaddr") << "postgresql://varnholt-tls.test/varnholt?hostaddr=127.0.0.1" << QStringList()
                                                    << QByteArray() << NeedsSslMode(kTlsName);
    QTest::newRow("localhost name, remote hostaddr") << "postgresql://localhost/varnholt?hostaddr=203.0.113.7" << QStringList()
                                                     << QByteArray() << NeedsSslMode(QStringLiteral("203.0.113.7"));
    QTest::newRow("remote hostaddr alone") << "postgresql:///varnholt?hostaddr=203.0.113.7" << QStringList() << QByteArray()
                                           << NeedsSslMode(QStringLiteral("203.0.113.7"));

    QTest::newRow("PGSSLMODE=disable, remote host") << "postgresql://db.example.com/varnholt?channel_binding=require"
                                                    << QStringList{"PGSSLMODE=disable"} << QByteArray() << NeedsSslMode(remote);
    // The check looks at the settings that take effect, so the environment can supply both
    // requirements when the URI is silent.
    QTest::newRow("PGSSLMODE and PGCHANNELBINDING protect a remote host")
        << "postgresql://db.example.com/varnholt" << QStringList{"PGSSLMODE=verify-full", "PGCHANNELBINDING=require"} << QByteArray()
        << "";
    QTest::newRow("URI settings win over PGSSLMODE=disable") << safe << QStringList{"PGSSLMODE=disable"} << QByteArray() << "";
    QTest::newRow("PGHOST names a remote host") << "postgresql:///varnholt" << QStringList{"PGHOST=db.example.com"} << QByteArray()
                                                << NeedsSslMode(remote);

    const QByteArray plainService = "# the shop's server\n[shop]\nhost=db.example.com\ndbname=varnholt\n";
    QTest::newRow("service file: remote host, no sslmode") << "postgresql:///?service=shop" << QStringList() << plainService
                                                           << NeedsSslMode(remote);
    QTest::newRow("service file named by PGSERVICE") << "postgresql:///" << QStringList{"PGSERVICE=shop"} << plainService
                                                     << NeedsSslMode(remote);
    QTest::newRow("service file: remote host, protected")
        << "postgresql:///?service=shop" << QStringList()
        << QByteArray("[shop]\nhost=db.example.com\nsslmode=verify-full\nchannel_binding=require\n") << "";
    QTest::newRow("service file: URI weakens the service's sslmode")
        << "postgresql:///?service=shop&sslmode=require" << QStringList()
        << QByteArray("[shop]\nhost=db.example.com\nsslmode=verify-full\nchannel_binding=require\n") << NeedsSslMode(remote);
    // Ends with a full-width colon, which tells protectedPassword to compare only the beginning
    // and leave the reason after it open.
    QTest::newRow("service the file does not define") << "postgresql:///?service=other" << QStringList() << plainService
                                                      << "服务器地址无效：";
}

void TestServerTls::protectedPassword()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, env);
    QFETCH(QByteArray, serviceFile);
    QFETCH(QString, error);

    // Declared before scoped and therefore destroyed after it: PGSERVICEFILE is restored before
    // the file it names disappears.
    QTemporaryDir dir;
    // Held through pointers because a TScopedEnv cannot be copied or moved into a vector.
    std::vector<std::unique_ptr<TScopedEnv>> scoped;
    if (!serviceFile.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("pg_service.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(serviceFile) == serviceFile.size());
        // The check opens the file by name, so the text has to be on disk by then.
        file.close();
        scoped.push_back(std::make_unique<TScopedEnv>("PGSERVICEFILE", QFile::encodeName(file.fileName())));
    }
    // The first section is the name and everything after the first '=' is the value:
    // "PGSSLMODE=disable" gives PGSSLMODE and disable, and a value with '=' in it would stay
    // whole.
    for (const QString &setting : env)
        scoped.push_back(std::make_unique<TScopedEnv>(setting.section(u'=', 0, 0).toUtf8(), setting.section(u'=', 1).toUtf8()));

    const QString got = CheckError(uri);
    if (error.isEmpty())
        QCOMPARE(got, QStringLiteral("<no error>"));
    else
        QVERIFY2(got.startsWith(error) && (got == error || error.endsWith(u'：')), qPrintable(got));
}

void TestServerTls::decliningServerGetsNoPassword_data()
{
    // Each non-empty value starts with '&' because the URI already has a query. With all four
    // settings libpq is willing to continue without TLS, which the second half of the test depends
    // on.
    QTest::addColumn<QString>("settings");   // appended to the URI's query
    QTest::newRow("no sslmode") << "";
    QTest::newRow("sslmode=prefer") << "&sslmode=prefer";
    QTest::newRow("sslmode=allow") << "&sslmode=allow";
    QTest::newRow("sslmode=disable") << "&sslmode=disable";
}

void TestServerTls::decliningServerGetsNoPassword()
{
    QFETCH(QString, settings);
    // A new server for each row, so the counts start at zero.
    TCleartextServer server;
    QVERIFY(server.Port() > 0);
    // A name that is not this machine to the check, while the connection goes to the fake server.
    const QString uri = QStringLiteral("postgresql://%1:%2/varnholt?hostaddr=127.0.0.1&connect_timeout=5%3")
                            .arg(kTlsName).arg(server.Port()).arg(settings);
    const QByteArray password = "Zhao-Pass-1";

    // The data module refuses before it connects, for the operator's login as for the setting's
    // own connection: the server gets no connection and no byte.
    auto module = m_library.Create(uri);
    // The login interface is reached through the same object, which module goes on owning; a null
    // result ends the test at the next line.
    auto *login = dynamic_cast<IServerLoginIntf *>(module.get());
    QVERIFY(login);
    bool loggedIn = false;
    QCOMPARE(ErrorOf([&] { loggedIn = login->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), password); }), NeedsSslMode(kTlsName));
    QVERIFY(!loggedIn);
    QCOMPARE(ErrorOf([&] { FirstValue(module.get(), QStringLiteral("select 1 as Value")); }), NeedsSslMode(kTlsName));
    // Checked before libpq is called directly below, since that call makes the one connection this
    // server is meant to see.
    QCOMPARE(server.Connections(), 0);
    QVERIFY(server.Received().isEmpty());

    // libpq alone with the same settings: the server declines TLS, asks, and reads the password.
    const QString role = OperatorRoleName(QStringLiteral("varnholt_test"), QStringLiteral("demo"), QStringLiteral("zhao"));
    // An error is expected even though the password was sent, as the server hangs up without
    // accepting it.
    QVERIFY(!PgLoginError(uri, role, password).isEmpty());
    QCOMPARE(server.Connections(), 1);
    // The protocol sends the password as a NUL-terminated string, and Passwords keeps the body as
    // it came, hence the extra byte.
    QCOMPARE(server.Passwords(), QByteArrayList{password + '\0'});
}

void TestServerTls::verifiedTlsLogin_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("rootCert");   // file of m_certs
    QTest::addColumn<QString>("refusal");   // libpq's reason; empty: the operator is logged in
    QTest::newRow("certificate of the given CA") << kTlsName << "ca.crt" << "";
    // Same server and same name as the row above; only the trusted root differs, so the refusal
    // can come only from the issuer.
    QTest::newRow("certificate of another CA") << kTlsName << "other-ca.crt" << "certificate verify failed";
    // Here the issuer is right and the name is wrong. The quoted name is the one on the
    // certificate, not the one asked for.
    QTest::newRow("name not on the certificate") << "varnholt-other.test" << "ca.crt"
                                                 << "server certificate for \"varnholt-tls.test\" does not match host name";
}

// The certificate path is percent-encoded and so contains sequences such as %2F. The arg() call
// with three values fills all places in one pass; chained calls could take the %2 inside the path
// for a place of their own.
void TestServerTls::verifiedTlsLogin()
{
    if (m_tlsPort.isEmpty())
        QSKIP("PostgreSQL cases need VARNHOLT_TEST_PG_URI");
    QFETCH(QString, host);
    QFETCH(QString, rootCert);
    QFETCH(QString, refusal);

    // The name is what libpq checks the certificate against; hostaddr only says where it is.
    const QString uri = QStringLiteral("postgresql://%1:%2/varnholt_test?hostaddr=127.0.0.1&sslmode=verify-full"
                                       "&channel_binding=require&sslrootcert=%3")
                            .arg(host, m_tlsPort, QString::fromUtf8(QUrl::toPercentEncoding(m_certs.filePath(rootCert))));
    auto module = m_library.Create(uri);
    auto *login = dynamic_cast<IServerLoginIntf *>(module.get());
    QVERIFY(login);
    bool done = false;
    const QString error = ErrorOf([&] { done = login->LogIn(QStringLiteral("demo"), QStringLiteral("zhao"), "Zhao-Pass-1"); });
    QCOMPARE(done, refusal.isEmpty());
    if (!refusal.isEmpty()) {
        // Two parts are checked: the module's own beginning with host, port and database, and
        // libpq's reason somewhere after it. The reason is in English because initTestCase sets
        // LANGUAGE.
        QVERIFY2(error.startsWith(QStringLiteral("无法连接服务器 %1:%2/varnholt_test：").arg(host, m_tlsPort)) && error.contains(refusal),
                 qPrintable(error));
        // Without a login there is no session for the queries below.
        return;
    }
    QCOMPARE(error, QStringLiteral("<no error>"));
    // Shows that the session runs under the operator's role and not under another account of the
    // cluster.
    QCOMPARE(FirstValue(module.get(), QStringLiteral("select current_user as Value")),
             OperatorRoleName(QStringLiteral("varnholt_test"), QStringLiteral("demo"), QStringLiteral("zhao")));
    // pg_stat_ssl has a row for each server process. Limited to this session's own process and to
    // ssl being true, the count is 1 on an encrypted connection and 0 otherwise.
    QCOMPARE(FirstValue(module.get(), QStringLiteral("select count(1) as Value from pg_stat_ssl where pid = pg_backend_pid() and ssl")),
             QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestServerTls)
#include "tst_ServerTls.moc"
