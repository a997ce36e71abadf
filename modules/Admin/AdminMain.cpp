// VarnholtAdmin: command-line administration of the server database.
#include "Admin.h"
#include "PasswordInput.h"

#include "OperatorRole.h"
#include "ServerLocation.h"
#include "ShellException.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {

const char *const kCommands = R"(Commands:
  init-schema [--demo]                         create the server tables (and the demo data set)
  upgrade-schema                               bring a server of an older version up to date
                                               (PostgreSQL: operator roles and row-level security)
  add-account <UserID> <AccountName>           add a company account
  add-operator <UserID> <UserName> --group <GroupID> [--must-change]
                                               add an operator; the password is read from the terminal
                                               (no echo) or from the first line of standard input
  reset-password <UserID> <UserName>           set a new password (read as above); the operator must
                                               change it at the next login
  grant <UserID> <GroupID> <RightID>... [--group-name <name>]
                                               grant rights to a right group (and name the group)
  role-name <AccountName> <UserName>           print the PostgreSQL login role of an operator
On PostgreSQL, add-operator and reset-password also create the operator's login role or set its
password (as a SCRAM-SHA-256 verifier computed here).
The server is --uri, else VARNHOLT_SERVER_URI, else [Server] Uri= of DataModule.ini beside this
program, else sqlite:server.db. URI forms: sqlite:<file>, postgresql://user@host:port/dbname.)";

qint32 ToId(const QString &text, const char *what)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (!ok)
        throw ShellException(QStringLiteral("%1 must be an integer: %2").arg(QLatin1String(what), text));
    return value;
}

void RequireArgs(const QStringList &args, qsizetype count, const QString &command)
{
    if (args.size() < count)
        throw ShellException(QStringLiteral("Too few arguments for %1 (see --help).").arg(command));
}

int Run(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Administration of the VarnholtOL server database.\n\n")
                                     + QLatin1String(kCommands));
    parser.addHelpOption();
    const QCommandLineOption uriOption(QStringLiteral("uri"), QStringLiteral("Server URI."), QStringLiteral("uri"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("init-schema: add the demo data set."));
    const QCommandLineOption groupOption(QStringLiteral("group"), QStringLiteral("add-operator: right group."),
                                         QStringLiteral("GroupID"));
    const QCommandLineOption mustChangeOption(QStringLiteral("must-change"),
                                              QStringLiteral("add-operator: change the password at the first login."));
    const QCommandLineOption groupNameOption(QStringLiteral("group-name"), QStringLiteral("grant: name of the group."),
                                             QStringLiteral("name"));
    parser.addOptions({uriOption, demoOption, groupOption, mustChangeOption, groupNameOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (see above)."));
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        parser.showHelp(2);
    const QString command = args.first();
    const QString uri = parser.isSet(uriOption) ? parser.value(uriOption) : ConfiguredServerUri(ProgramFolder());
    QTextStream out(stdout);

    if (command == QLatin1String("role-name")) {   // needs no server
        RequireArgs(args, 3, command);
        out << OperatorRoleName(args.at(1), args.at(2)) << '\n';
        return 0;
    }
    TServerAdmin admin(uri);
    if (command == QLatin1String("init-schema")) {
        admin.InitSchema(parser.isSet(demoOption));
        out << "Schema created on " << admin.ServerName() << (parser.isSet(demoOption) ? " with demo data" : "") << ".\n";
    } else if (command == QLatin1String("upgrade-schema")) {
        admin.UpgradeSchema();
        out << "Schema of " << admin.ServerName() << " is up to date.\n";
    } else if (command == QLatin1String("add-account")) {
        RequireArgs(args, 3, command);
        admin.AddAccount(ToId(args.at(1), "UserID"), args.at(2));
        out << "Account " << args.at(1) << " added.\n";
    } else if (command == QLatin1String("add-operator")) {
        RequireArgs(args, 3, command);
        if (!parser.isSet(groupOption))
            throw ShellException(QStringLiteral("add-operator needs --group <GroupID>."));
        const qint32 userId = ToId(args.at(1), "UserID");
        const qint32 groupId = ToId(parser.value(groupOption), "GroupID");
        std::string password = ReadNewPassword();
        try {
            admin.AddOperator(userId, args.at(2), groupId, password, parser.isSet(mustChangeOption));
        } catch (...) {
            WipePassword(password);
            throw;
        }
        WipePassword(password);
        out << "Operator " << args.at(2) << " added.\n";
    } else if (command == QLatin1String("reset-password")) {
        RequireArgs(args, 3, command);
        const qint32 userId = ToId(args.at(1), "UserID");
        std::string password = ReadNewPassword();
        try {
            admin.ResetPassword(userId, args.at(2), password);
        } catch (...) {
            WipePassword(password);
            throw;
        }
        WipePassword(password);
        out << "Password of " << args.at(2) << " reset; it must be changed at the next login.\n";
    } else if (command == QLatin1String("grant")) {
        RequireArgs(args, 4, command);
        QList<qint32> rights;
        for (qsizetype i = 3; i < args.size(); ++i)
            rights.append(ToId(args.at(i), "RightID"));
        admin.Grant(ToId(args.at(1), "UserID"), ToId(args.at(2), "GroupID"), rights, parser.value(groupNameOption));
        out << rights.size() << " right(s) granted.\n";
    } else {
        throw ShellException(QStringLiteral("Unknown command '%1' (see --help).").arg(command));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VarnholtAdmin"));
    try {
        return Run(app);
    } catch (const std::exception &e) {
        QTextStream(stderr) << "VarnholtAdmin: " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
}
