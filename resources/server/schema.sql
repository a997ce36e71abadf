-- The server schema, one text for both back ends. Names are created unquoted and never quoted
-- in queries (PostgreSQL folds them to lower case; result columns are matched without case).
-- Placeholders filled per back end: {AUTOID} = an auto-numbered integer primary key,
-- {TIMESTAMP} = a moment ('yyyy-mm-dd hh:mm:ss' text in SQLite, timestamp without time zone in PostgreSQL).
-- Statements end in ";". Indexes say "if not exists": upgrade-schema runs the same lines on an older server.
-- The list indexes end in the paging keys (time, id) and carry Payment, so that a page, the count and
-- the sum of a filter read the index alone, in whatever order the rows were stored.
create table G_Account (UserID integer primary key, AccountName varchar(50) not null unique, RecFlag integer not null default 1);
create table G_SysUser (OperatorID {AUTOID}, UserID integer not null, UserName varchar(50) not null, GroupID integer not null default 0, PwdHash varchar(200) not null, MustChangePwd integer not null default 0, RecFlag integer not null default 1, unique (UserID, UserName));
create table G_CfgMenuList (MenuID integer primary key, DLLName varchar(100), ShowType integer not null default 0, RightID integer not null default 0, MenuCaption varchar(100), ImageIndex integer not null default 0, MenuSite varchar(20) not null, ShortCut integer not null default 0, Hint varchar(200));
create table g_cfgrightList (RightID integer primary key, RightName varchar(100) not null);
create table G_CfgRightDetail (RightDetailID {AUTOID}, UserID integer not null, GroupID integer not null, RightID integer not null, KeyValue varchar(10) not null default '1', RecFlag integer not null default 1);
create table G_CfgRightGroup (RightGroupID {AUTOID}, UserID integer not null, GroupID integer not null, GroupName varchar(50) not null, RecFlag integer not null default 1);
create table G_CfgSys (CfgSysID {AUTOID}, UserID integer not null default 0, CfgKey varchar(100) not null, CfgValue varchar(2000), RecFlag integer not null default 1);
create table G_CfgShopList (ShopID {AUTOID}, UserID integer not null, ShopName varchar(100) not null, ShopPlatform varchar(50), RecFlag integer not null default 1);
create table G_TradeList (TradeID {AUTOID}, UserID integer not null, ShopID integer not null, Tid varchar(50) not null, BuyerNick varchar(100), ReceiverName varchar(100), ReceiverAddress varchar(300), Status varchar(30) not null, Payment numeric(12,2) not null default 0, PostTime {TIMESTAMP} not null, RecFlag integer not null default 1);
create table G_Goods (GoodsID {AUTOID}, UserID integer not null, GoodsCode varchar(50) not null, GoodsName varchar(200) not null, Price numeric(12,2) not null default 0, Stock integer not null default 0, RecFlag integer not null default 1);
create table G_SysLoginLog (LogID {AUTOID}, UserID integer not null, Operator varchar(50), LogDetail varchar(50), LogTime {TIMESTAMP} not null);
create index if not exists G_TradeList_Page on G_TradeList (UserID, RecFlag, PostTime, TradeID, Payment);
create index if not exists G_TradeList_Status_Page on G_TradeList (UserID, RecFlag, Status, PostTime, TradeID, Payment);
create index if not exists G_SysLoginLog_Page on G_SysLoginLog (UserID, LogTime, LogID);
create index if not exists G_CfgRightDetail_User on G_CfgRightDetail (UserID, GroupID);
