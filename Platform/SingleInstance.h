#pragma once
/// \brief One running program per user and data folder.
///
/// The first start listens on a local socket named after the data folder, in the user's runtime
/// folder ($XDG_RUNTIME_DIR, private to the user). A later start with the same data folder
/// connects, asks the running program to come forward and ends. A socket left behind by a
/// program that crashed answers nobody: it is removed and taken over. A lock file beside the
/// socket makes two starts at the same moment take turns.
///
/// Plain Unix-domain sockets under a QSocketNotifier: loading Qt Network and what it pulls in
/// (proxy and Kerberos libraries) cost about 4 ms of every start.
#include <QObject>
#include <QString>

class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        First,       ///< this process owns the data folder now
        Forwarded,   ///< a running program owns it and was asked to come forward
        NoAnswer,    ///< a running program owns it but did not answer in time
    };

    explicit TSingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~TSingleInstance() override;
    Q_DISABLE_COPY_MOVE(TSingleInstance)

    /// Asks a running program, else starts listening. When the socket cannot be made (no
    /// runtime folder) the answer is First: the program runs, unguarded.
    Outcome Claim();

    /// The socket for dataFolder: a name derived from its canonical path, in the runtime folder
    /// ("" when there is no runtime folder).
    static QString SocketPath(const QString &dataFolder);

signals:
    /// A later start asked this one to come forward.
    void ActivationRequested();

private:
    void Listen();
    void AcceptPeers();

    QString m_path;
    int m_listener = -1;   ///< the listening socket while this process owns the data folder
};
