/*
 * Supplies the wording for the admin command: one ready string per prompt, result, status line or
 * error, with numbered places for the values. Run in AdminMain.cpp prints the results, while its
 * errors travel in a ShellException that main shows on stderr. The caller fills the places with
 * QString::arg, which takes the lowest number left, so the numbers and not their position in the
 * sentence fix the order of the arguments; changing them means changing the calls. Being inline,
 * each string is one object shared by all sources that include the header.
 */
#pragma once
/// \brief Every text the admin command shows an administrator, in one table (all Chinese, as every
/// text of the program). Command and option names, URIs and SQL stay as typed.
#include <QString>

namespace AdminMessages {

// A raw string, so line breaks and quotation marks are printed as they stand, and a closing
// bracket directly followed by a double quote would end it. Run prints it whole, without arg.
// Nothing ties it to the parser: a new command or option, or another default such as the 30 days
// of generate-orders, has to be changed here and in Run.
inline const QString Help = QStringLiteral(R"(VarnholtOL 服务器数据库的管理命令。

用法：VarnholtAdmin [--uri <uri>] <命令> [参数...]

命令：
  init-schema [--demo]                         建立服务器的数据表（--demo：同时写入演示数据）
  upgrade-schema                               把旧版本建立的服务器升级到当前版本，不丢失任何数据；
                                               可随时再次运行，已是最新的服务器不会有任何改变。
                                               建立当前版本的查询索引（已有的保留）。
                                               PostgreSQL：安装操作员角色和行级安全，清除 G_SysUser 中
                                               所有的密码哈希；还没有登录角色的在用操作员各得到一个登录
                                               角色，密码是这里输入的临时密码（读取方式同 add-operator），
                                               下次登录时必须修改。已有登录角色的操作员保留原密码；
                                               所有操作员都已有登录角色时不询问密码
  add-account <UserID> <AccountName>           添加公司账户
  add-operator <UserID> <UserName> --group <GroupID> [--must-change]
                                               添加操作员；密码从终端读取（不回显，输入两次），
                                               或读取标准输入的第一行
                                               （--must-change：首次登录时必须修改密码）
  reset-password <UserID> <UserName>           设置新密码（读取方式同上）；操作员下次登录时必须修改；
                                               PostgreSQL：操作员正在使用的连接随即断开
  disable-operator <UserID> <UserName>         停用操作员；PostgreSQL：其登录角色不能再登录，
                                               正在使用的连接随即断开
  enable-operator <UserID> <UserName>          重新启用操作员
  disable-account <UserID>                     停用公司账户及其全部操作员（同上）
  enable-account <UserID>                      重新启用公司账户
  grant <UserID> <GroupID> <RightID>... [--group-name <name>]
                                               给权限组授予权限（--group-name：同时为权限组命名）
  generate-orders <UserID> <N> [--days <D>]    给账户生成 N 张测试订单，下单时间随机分布在最近 D 天
                                               （默认 30 天）；账户没有店铺时先添加三个
  role-name <AccountName> <UserName>           显示操作员在 --uri 所指 PostgreSQL 数据库中的登录角色名
                                               （由数据库名、账户名和操作员名算出，不连接服务器）
  backup <FILE> [--force]                      内嵌服务器（sqlite:）：用 SQLite 的在线备份把服务器文件复制到
                                               FILE，程序正在使用时也得到某一时刻的一致副本，复制后检查副本；
                                               FILE 已存在时不覆盖（--force：覆盖）
  restore <FILE>                               内嵌服务器：用备份 FILE 恢复服务器。先复制到服务器文件旁的临时
                                               文件并检查（是 SQLite 文件、通过 quick_check、有本程序的数据表、
                                               数据表版本不比本程序新），不合格时服务器不变；再在 SQLite 的锁
                                               保护下写入服务器文件，正在运行的程序从下一次请求起读到恢复后的
                                               数据。别的连接有未结束的写事务时最多等待请求时限，仍未结束则不恢复
  status                                       显示服务器的状况（只读）。sqlite：文件、大小、数据表版本、最新的
                                               每日副本及其时间；PostgreSQL：地址、主服务器还是备用服务器、备用
                                               服务器及其延迟、每个账户的操作员连接数

选项：
  --uri <uri>                                  服务器地址
  --force                                      backup：覆盖已有的 FILE
  -h, --help                                   显示本帮助

在 PostgreSQL 上，add-operator 和 reset-password 创建操作员的登录角色或设置它的密码
（密码在本机算成 SCRAM-SHA-256 校验值后才发给服务器），G_SysUser 中不保存密码哈希；
在 sqlite 服务器上，密码以 argon2id 哈希保存在 G_SysUser 中。
服务器依次取 --uri、环境变量 VARNHOLT_SERVER_URI、DataModule.ini 的 [Server] Uri=，都没有时为
sqlite:server.db。DataModule.ini 在可写的程序文件夹中找；程序文件夹只读（安装版）时依次在
用户数据文件夹（$XDG_DATA_HOME/varnholt-ol）、/etc/varnholt-ol、程序文件夹中找，相对的
sqlite: 文件也在用户数据文件夹中。地址格式：sqlite:<文件>、postgresql://user@host:port/dbname。
程序每天第一次打开内嵌服务器时，在服务器文件旁的 backups 文件夹中写一份当天的副本
（<文件名>-YYYY-MM-DD.db），保留最近 7 份。PostgreSQL 服务器的备份和恢复用服务器自己的工具（pgbackrest）。
)");

// Command line.
inline const QString UnknownOption = QStringLiteral("未知的选项：%1（见 --help）");
// %1 is the argument cut before its equals sign: --demo=1 is reported as --demo.
inline const QString FlagTakesNoValue = QStringLiteral("选项 %1 不带取值（见 --help）");
inline const QString MissingOptionValue = QStringLiteral("选项 %1 缺少取值（见 --help）");
inline const QString UnknownCommand = QStringLiteral("未知的命令“%1”（见 --help）");
inline const QString TooFewArguments = QStringLiteral("%1 的参数太少（见 --help）");
inline const QString NotAnInteger = QStringLiteral("%1 必须是整数：%2");
inline const QString NotPositive = QStringLiteral("%1 必须是正整数：%2");
// The limits are written out here as well as in Run's test, so the two must change together. %1 is
// the typed text, not the number read from it: "abc" is shown as abc, not as 0.
inline const QString DaysOutOfRange = QStringLiteral("--days 必须在 1 到 36500 之间：%1");
inline const QString GroupMissing = QStringLiteral("add-operator 需要 --group <GroupID>");

// Passwords.
inline const QString NewPasswordPrompt = QStringLiteral("新密码：");
inline const QString RepeatPasswordPrompt = QStringLiteral("再次输入新密码：");
inline const QString PasswordsDiffer = QStringLiteral("两次输入的密码不一致");
inline const QString EmptyPassword = QStringLiteral("密码不能为空");
// upgrade-schema passes this prompt and the next to ReadNewPassword, because the one password
// typed there goes to all operators who lack a role.
inline const QString TemporaryPasswordPrompt = QStringLiteral("操作员的临时密码：");
inline const QString RepeatTemporaryPasswordPrompt = QStringLiteral("再次输入临时密码：");

// The server's rows.
inline const QString NoAccount = QStringLiteral("没有 UserID 为 %1 的账户");
// The operator is argument 1 although the account is read first: the values "li" and 7 give
// account 7, operator li.
inline const QString NoOperator = QStringLiteral("账户 %2 中没有操作员“%1”");
// For the gap between Run's question and the upgrade itself: if no operator lacked a role at
// first, no password was asked for, and one added since has none to receive. A second run finds
// that operator and asks.
inline const QString OperatorsAddedMeanwhile =
    QStringLiteral("升级期间有新的操作员加入，还没有登录角色，请重新运行 upgrade-schema");
inline const QString GeneratedShopName = QStringLiteral("测试店铺 %1");
inline const QString GeneratedGoodsName = QStringLiteral("测试商品 %1");
// %1 is the role, %2 the operator. Roles belong to the whole PostgreSQL server and not to one
// database, so a wanted name can already be in use for something else.
inline const QString RoleTaken =
    QStringLiteral("登录角色 %1 已存在，且不是本数据库中操作员“%2”的角色：拒绝接管（请检查该角色的来历）");
inline const QString RoleNameNeedsPostgreSql = QStringLiteral("role-name 需要 PostgreSQL 服务器的地址（--uri）");
inline const QString UnknownRight = QStringLiteral("未知的权限 %1（g_cfgrightList 中没有）");

// What a command did.
inline const QString SchemaCreated = QStringLiteral("已在 %1 上建立数据表。");
inline const QString SchemaCreatedWithDemo = QStringLiteral("已在 %1 上建立数据表并写入演示数据。");
inline const QString SchemaUpToDate = QStringLiteral("%1 的数据表已是最新版本。");
// A heading: Run prints it only for a non-empty list and lets one TemporaryPasswordOperator line
// follow for each operator.
inline const QString TemporaryPasswordsGiven = QStringLiteral("以下操作员得到了登录角色和临时密码，下次登录时必须修改密码：");
inline const QString TemporaryPasswordOperator = QStringLiteral("  账户 %1（UserID %2）的操作员“%3”");
inline const QString AccountAdded = QStringLiteral("已添加账户 %1。");
inline const QString OperatorAdded = QStringLiteral("已添加操作员“%1”。");
inline const QString OperatorDisabled = QStringLiteral("已停用操作员“%1”。");
inline const QString OperatorEnabled = QStringLiteral("已启用操作员“%1”。");
inline const QString AccountDisabled = QStringLiteral("已停用账户 %1。");
inline const QString AccountEnabled = QStringLiteral("已启用账户 %1。");
inline const QString PasswordReset = QStringLiteral("已重设操作员“%1”的密码，下次登录时必须修改。");
inline const QString OrdersGenerated = QStringLiteral("已给账户 %1 生成 %2 张订单（最近 %3 天）。");
// Counts the RightIDs on the command line, so "grant 1 2 10 10" reports 2.
inline const QString RightsGranted = QStringLiteral("已授予 %1 项权限。");

// Backups of the embedded server.
inline const QString PgBackupWithServerTools = QStringLiteral(
    "PostgreSQL 服务器的备份和恢复用服务器自己的工具（pgbackrest）完成；backup 和 restore 只用于内嵌的 sqlite 服务器");
inline const QString BackupExists = QStringLiteral("%1 已存在，未覆盖（要覆盖请加 --force）");
inline const QString BackupIsServerFile = QStringLiteral("%1 是服务器文件本身");
inline const QString FolderMissing = QStringLiteral("文件夹不存在：%1");
inline const QString NoServerFile = QStringLiteral("服务器数据库文件不存在：%1");
inline const QString BackupDone = QStringLiteral("已把 %1 备份到 %2（%3 字节）。");
inline const QString RestoreDone = QStringLiteral("已用 %1 恢复 %2（数据表版本 %3）。");
inline const QString RestoredOlderSchema = QStringLiteral("备份来自旧版本的程序：请运行 upgrade-schema 把服务器升级到当前版本。");
inline const QString DamagedKept = QStringLiteral("原来的服务器文件 SQLite 无法读取，已改名保留为 %1。");

// Status.
inline const QString None = QStringLiteral("没有");
inline const QString StatusServer = QStringLiteral("服务器：%1");
inline const QString StatusFile = QStringLiteral("文件：%1");
inline const QString StatusSize = QStringLiteral("大小：%1 字节（%2）");
inline const QString StatusSchemaVersion = QStringLiteral("数据表版本：%1");
inline const QString SchemaVersionNotRecorded = QStringLiteral("（文件中没有记录，按数据表判断）");
inline const QString SchemaVersionOlder = QStringLiteral("（旧版本：请运行 upgrade-schema）");
inline const QString SchemaVersionNewer = QStringLiteral("（比本程序的版本 %1 新）");
inline const QString StatusNewestCopy = QStringLiteral("最新的每日副本：%1（%2 写入，%3）");
inline const QString StatusNoDailyCopy = QStringLiteral("最新的每日副本：没有（程序每天第一次打开服务器时写入 %1）");
// A wording of its own, so that a young copy is not shown as 0 hours old.
inline const QString AgeUnderAnHour = QStringLiteral("不到 1 小时前");
inline const QString AgeHours = QStringLiteral("%1 小时前");
inline const QString AgeDays = QStringLiteral("%1 天前");
inline const QString StatusPgServer = QStringLiteral("服务器：%1（PostgreSQL %2）");
inline const QString StatusPgAddress = QStringLiteral("连接到：%1，端口 %2");
// A socket has no host to show, so the port is %1 here and %2 in StatusPgAddress; the two need
// different calls.
inline const QString StatusPgSocket = QStringLiteral("连接到：本机 Unix 套接字，端口 %1");
inline const QString StatusPrimary = QStringLiteral("角色：主服务器（可写）");
inline const QString StatusStandby = QStringLiteral("角色：备用服务器（只读，回放主服务器的日志）");
// An age, not a lag: it also grows on a standby that has replayed everything while the primary
// commits nothing.
inline const QString StatusLastReplay = QStringLiteral("最后回放的事务：%1 秒前");
inline const QString StatusNoStandbys = QStringLiteral("备用服务器：没有");
inline const QString StatusStandbys = QStringLiteral("备用服务器：");
// The unit of %4 is fixed in the text, that of %5 is not, so %5 can take a number of seconds with
// its unit or a wording such as StandbyCaughtUp.
inline const QString StatusStandbyRow = QStringLiteral("  %1：%2，%3，回放落后 %4 字节，延迟 %5");
// PostgreSQL leaves most columns of its replication view empty for a role without these rights, so
// the name is what remains to show.
inline const QString StatusStandbyHidden = QStringLiteral("  %1：无权查看详情（需要 pg_read_all_stats 的权限）");
inline const QString StandbyCaughtUp = QStringLiteral("已追上");
inline const QString LagSeconds = QStringLiteral("%1 秒");
inline const QString StatusConnections = QStringLiteral("各账户操作员的连接：");
inline const QString StatusAccountConnections = QStringLiteral("  账户 %1（%2）：%3 个（%4）");
inline const QString StatusNoOperatorConnections = QStringLiteral("  没有");
inline const QString StatusOtherConnections = QStringLiteral("其他角色的连接：%1");
inline const QString StatusPgBackRestBackup = QStringLiteral("最新的 pgBackRest 备份：%1（%2，%3 完成，%4）");
// This and the next three keep apart what would otherwise look alike: archiving set up but no
// backup yet, no archiving to pgBackRest, a setting the role may not read, and backups this
// machine cannot read, with the reason as %1.
inline const QString StatusNoPgBackRestBackup = QStringLiteral("最新的 pgBackRest 备份：还没有");
inline const QString StatusNoPgBackRest = QStringLiteral("pgBackRest 备份：没有设置（服务器不把日志归档到 pgBackRest）");
inline const QString StatusPgBackRestHidden = QStringLiteral("pgBackRest 备份：无权查看 archive_command（需要 pg_read_all_settings 的权限）");
inline const QString StatusPgBackRestUnreadable = QStringLiteral("pgBackRest 备份：本机无法读取（%1）");

} // namespace AdminMessages
