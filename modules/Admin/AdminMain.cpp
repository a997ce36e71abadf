// VarnholtAdmin: command-line administration of the server database.
#include "Admin.h"
#include "AdminMessages.h"
#include "PasswordInput.h"

#include "OperatorRole.h"
#include "ServerLocation.h"
#include "ServerSchema.h"
#include "ShellException.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Reads a decimal 32-bit number. toInt clears ok for empty text, for text such as "12a" and for a
// number too large for qint32, so each of these ends the command; zero and negative numbers pass.
qint32 ToId(const QString &text, const char *what)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (!ok)
        throw ShellException(AdminMessages::NotAnInteger.arg(QLatin1String(what), text));
    return value;
}

// As ToId, but 64 bits wide and from 1 up, for amounts instead of ids: "0" and "-5" parse and are
// still refused.
qint64 ToPositive(const QString &text, const char *what)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 1)
        throw ShellException(AdminMessages::NotPositive.arg(QLatin1String(what), text));
    return value;
}

// count includes the command itself, which is args[0]: add-account needs 3 for its two arguments.
// More than count is accepted, which grant relies on for its list of rights.
void RequireArgs(const QStringList &args, qsizetype count, const QString &command)
{
    if (args.size() < count)
        throw ShellException(AdminMessages::TooFewArguments.arg(command));
}

// QCommandLineParser says what went wrong in English only: an unknown option, a value after a
// flag, or no value after the last option that needs one.
QString ParseError(const QCommandLineParser &parser, const QStringList &arguments, const QList<QCommandLineOption> &flags)
{
    if (!parser.unknownOptionNames().isEmpty())
        return AdminMessages::UnknownOption.arg(parser.unknownOptionNames().join(QStringLiteral("、")));
    // mid(1) leaves out the program's own name. What follows a bare "--" is positional, so a file
    // called --demo=1 there is no misuse of a flag.
    for (const QString &argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        // Captures the name between the dashes and the first equals sign: --demo=1 gives demo and
        // -h=1 gives h. Static, so the pattern is built once.
        static const QRegularExpression flagWithValue(QStringLiteral("^--?([^=]+)="));
        const QRegularExpressionMatch match = flagWithValue.match(argument);
        for (const QCommandLineOption &flag : flags) {
            if (match.hasMatch() && flag.names().contains(match.captured(1)))
                return AdminMessages::FlagTakesNoValue.arg(argument.section(u'=', 0, 0));
        }
    }
    // With the other two causes excluded, an option that needs a value stood last, as in "backup
    // copy.db --uri", so the last argument is the option to name.
    return AdminMessages::MissingOptionValue.arg(arguments.last());
}

// Runs one command and returns the exit code: 0 when done or when help was asked for, 2 when no
// command was given. Failures leave as exceptions, which main turns into 1.
int Run(QCoreApplication &app)
{
    QCommandLineParser parser;
    // An option with a third constructor argument takes a value; the others are flags and belong
    // in the list given to ParseError below. Descriptions stay empty because AdminMessages::Help
    // is printed instead.
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption uriOption(QStringLiteral("uri"), QString(), QStringLiteral("uri"));
    const QCommandLineOption demoOption(QStringLiteral("demo"));
    const QCommandLineOption groupOption(QStringLiteral("group"), QString(), QStringLiteral("GroupID"));
    const QCommandLineOption mustChangeOption(QStringLiteral("must-change"));
    const QCommandLineOption groupNameOption(QStringLiteral("group-name"), QString(), QStringLiteral("name"));
    const QCommandLineOption daysOption(QStringLiteral("days"), QString(), QStringLiteral("D"));
    const QCommandLineOption forceOption(QStringLiteral("force"));
    parser.addOptions({helpOption, uriOption, demoOption, groupOption, mustChangeOption, groupNameOption, daysOption, forceOption});
    // parse() rather than process(): Qt's own help and error texts are English.
    const QStringList arguments = app.arguments();
    if (!parser.parse(arguments))
        throw ShellException(ParseError(parser, arguments, {helpOption, demoOption, mustChangeOption, forceOption}));
    QTextStream out(stdout);
    // Answered before the server's address is looked up, so help works with no server configured.
    if (parser.isSet(helpOption)) {
        out << AdminMessages::Help;
        return 0;
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        out << AdminMessages::Help;
        return 2;
    }
    const QString command = args.first();
    const QString uri = parser.isSet(uriOption) ? parser.value(uriOption) : ConfiguredServerUri(ProgramFolder());

    if (command == QLatin1String("role-name")) {   // needs no connection: the database's name says it
        RequireArgs(args, 3, command);
        const TServerLocation location = LocateServer(uri, ProgramFolder());
        if (location.kind != TServerLocation::Kind::PostgreSql)
            throw ShellException(AdminMessages::RoleNameNeedsPostgreSql);
        out << OperatorRoleName(ResolvedDatabaseName(location), args.at(1), args.at(2)) << '\n';
        return 0;
    }
    // From here on a command works on the server, so this object is built before the command's
    // name and arguments are checked.
    TServerAdmin admin(uri);
    if (command == QLatin1String("init-schema")) {
        admin.InitSchema(parser.isSet(demoOption));
        out << (parser.isSet(demoOption) ? AdminMessages::SchemaCreatedWithDemo : AdminMessages::SchemaCreated).arg(admin.ServerName()) << '\n';
    } else if (command == QLatin1String("upgrade-schema")) {
        // Asked before the upgrade starts, so that no table stays locked while it is typed.
        std::string password;
        // The embedded server reports no such operators, so there, as on a PostgreSQL server where
        // all have roles, nobody is prompted and the password stays empty.
        if (!admin.OperatorsWithoutLoginRole().isEmpty())
            password = ReadNewPassword(AdminMessages::TemporaryPasswordPrompt, AdminMessages::RepeatTemporaryPasswordPrompt);
        QList<TOperatorName> given;
        try {
            given = admin.UpgradeSchema(password);
        } catch (...) {
            // Wiped on both ways out: here before the exception travels on unchanged, and below
            // after success. add-operator and reset-password follow the same pattern.
            WipePassword(password);
            throw;
        }
        WipePassword(password);
        out << AdminMessages::SchemaUpToDate.arg(admin.ServerName()) << '\n';
        if (!given.isEmpty()) {
            out << AdminMessages::TemporaryPasswordsGiven << '\n';
            for (const TOperatorName &op : std::as_const(given))
                out << AdminMessages::TemporaryPasswordOperator.arg(op.accountName).arg(op.userId).arg(op.userName) << '\n';
        }
    } else if (command == QLatin1String("add-account")) {
        RequireArgs(args, 3, command);
        admin.AddAccount(ToId(args.at(1), "UserID"), args.at(2));
        out << AdminMessages::AccountAdded.arg(args.at(1)) << '\n';
    } else if (command == QLatin1String("add-operator")) {
        RequireArgs(args, 3, command);
        // Checked, like both ids below, before the password is read, so that a typing mistake does
        // not cost the administrator two password entries.
        if (!parser.isSet(groupOption))
            throw ShellException(AdminMessages::GroupMissing);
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
        out << AdminMessages::OperatorAdded.arg(args.at(2)) << '\n';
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
        out << AdminMessages::PasswordReset.arg(args.at(2)) << '\n';
    } else if (command == QLatin1String("disable-operator") || command == QLatin1String("enable-operator")) {
        RequireArgs(args, 3, command);
        // Just two names reach this branch, so the prefix decides: enable-operator gives true,
        // disable-operator false.
        const bool enable = command.startsWith(QLatin1String("enable"));
        admin.SetOperatorEnabled(ToId(args.at(1), "UserID"), args.at(2), enable);
        out << (enable ? AdminMessages::OperatorEnabled : AdminMessages::OperatorDisabled).arg(args.at(2)) << '\n';
    } else if (command == QLatin1String("disable-account") || command == QLatin1String("enable-account")) {
        RequireArgs(args, 2, command);
        const bool enable = command.startsWith(QLatin1String("enable"));
        admin.SetAccountEnabled(ToId(args.at(1), "UserID"), enable);
        out << (enable ? AdminMessages::AccountEnabled : AdminMessages::AccountDisabled).arg(args.at(1)) << '\n';
    } else if (command == QLatin1String("grant")) {
        RequireArgs(args, 4, command);
        QList<qint32> rights;
        // The rights start at index 3, after command, UserID and GroupID: "grant 1 2 10 11" gives
        // 10 and 11. All are converted before Grant is called, so one bad number means that
        // nothing is granted.
        for (qsizetype i = 3; i < args.size(); ++i)
            rights.append(ToId(args.at(i), "RightID"));
        admin.Grant(ToId(args.at(1), "UserID"), ToId(args.at(2), "GroupID"), rights, parser.value(groupNameOption));
        out << AdminMessages::RightsGranted.arg(rights.size()) << '\n';
    } else if (command == QLatin1String("generate-orders")) {
        RequireArgs(args, 3, command);
        const qint32 userId = ToId(args.at(1), "UserID");
        const qint64 count = ToPositive(args.at(2), "N");
        // Text that is no number becomes 0 and fails the range test below, so no ok flag is
        // needed. The value stays at 64 bits until that test has passed; then the cast to int
        // cannot lose digits.
        const qint64 days = parser.isSet(daysOption) ? parser.value(daysOption).toLongLong() : 30;
        if (days < 1 || days > 36500)
            throw ShellException(AdminMessages::DaysOutOfRange.arg(parser.value(daysOption)));
        admin.GenerateOrders(userId, count, int(days));
        out << AdminMessages::OrdersGenerated.arg(userId).arg(count).arg(days) << '\n';
    } else if (command == QLatin1String("backup")) {
        RequireArgs(args, 2, command);
        const QString copy = admin.Backup(args.at(1), parser.isSet(forceOption));
        out << AdminMessages::BackupDone.arg(admin.ServerName(), copy).arg(QFileInfo(copy).size()) << '\n';
    } else if (command == QLatin1String("restore")) {
        RequireArgs(args, 2, command);
        const TRestoreOutcome outcome = admin.Restore(args.at(1));
        out << AdminMessages::RestoreDone.arg(QFileInfo(args.at(1)).absoluteFilePath(), admin.ServerName()).arg(outcome.schemaVersion)
            << '\n';
        // An empty damagedKeptAs means that no old file was set aside. This note and the next are
        // independent and follow a restore that succeeded, so the exit code stays 0.
        if (!outcome.damagedKeptAs.isEmpty())
            out << AdminMessages::DamagedKept.arg(outcome.damagedKeptAs) << '\n';
        if (outcome.schemaVersion < kServerSchemaVersion)
            out << AdminMessages::RestoredOlderSchema << '\n';
    } else if (command == QLatin1String("status")) {
        for (const QString &line : admin.Status())
            out << line << '\n';
    } else {
        throw ShellException(AdminMessages::UnknownCommand.arg(command));
    }
    return 0;
}

} // namespace

// Turns an exception from Run into one line on stderr and exit code 1, so a script can tell a
// failed command from a missing one (2).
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
