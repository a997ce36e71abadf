-- The server schema, one text for both back ends. Names are created unquoted and never quoted
-- in queries (PostgreSQL folds them to lower case; result columns are matched without case).
-- Placeholders filled per back end: {AUTOID} = an auto-numbered integer primary key,
-- {TIMESTAMP} = a moment ('yyyy-mm-dd hh:mm:ss' text in SQLite, timestamp without time zone in PostgreSQL),
-- {NOW} = the server's local time now, as a column default.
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
create table G_TradeList (TradeID {AUTOID}, UserID integer not null, ShopID integer not null, Tid varchar(50) not null, BuyerNick varchar(100), ReceiverName varchar(100), ReceiverAddress varchar(300), Status varchar(30) not null, Payment numeric(12,2) not null default 0, PostTime {TIMESTAMP} not null, RecFlag integer not null default 1, ChangedBy varchar(50), StatusNote varchar(200), ReviewedBy varchar(50), ReviewedAt {TIMESTAMP}, Carrier varchar(50), TrackingNo varchar(50), ShippedAt {TIMESTAMP}, Refund numeric(12,2) not null default 0, ReceiverPhone varchar(30));
create table G_Goods (GoodsID {AUTOID}, UserID integer not null, GoodsCode varchar(50) not null, GoodsName varchar(200) not null, Price numeric(12,2) not null default 0, Stock integer not null default 0, RecFlag integer not null default 1, ReorderPoint integer, Cost numeric(12,2), Barcode varchar(50));
-- Order lines: Payment of the order is the sum of Amount. GoodsID is null only on the one line an
-- upgraded server gives each order of an older version (its payment, no article known).
create table G_TradeItem (TradeItemID {AUTOID}, UserID integer not null, TradeID integer not null, GoodsID integer, Qty integer not null check (Qty > 0), Price numeric(12,2) not null default 0, Amount numeric(12,2) not null check (Amount >= 0), ReturnedQty integer not null default 0 check (ReturnedQty >= 0 and ReturnedQty <= Qty));
-- The stock journal: every change of G_Goods.Stock is one row here, written with it by the server's
-- triggers; BalanceAfter is the article's stock after the move. MoveKind is one of 采购入库, 采购退货,
-- 盘点, 报损, 发货, 退货入库, 期初. TradeID / TradeItemID name the order (发货, 退货入库).
create table G_StockMove (MoveID {AUTOID}, UserID integer not null, GoodsID integer not null, Qty integer not null check (Qty <> 0), MoveKind varchar(10) not null, TradeID integer, TradeItemID integer, Operator varchar(50), MoveTime {TIMESTAMP} not null default {NOW}, Reason varchar(200), BalanceAfter integer);
-- Every status change of an order (and every refund), written by the server's triggers.
create table G_TradeLog (TradeLogID {AUTOID}, UserID integer not null, TradeID integer not null, FromStatus varchar(30), ToStatus varchar(30) not null, Operator varchar(50), LogTime {TIMESTAMP} not null default {NOW}, Note varchar(300));
create table G_SysLoginLog (LogID {AUTOID}, UserID integer not null, Operator varchar(50), LogDetail varchar(50), LogTime {TIMESTAMP} not null);
-- Changes of operators and right groups made in the program (子账号授权): who (Actor), whom (Target),
-- what and when. Written by the server's functions on PostgreSQL, by the module on the embedded server.
create table G_OperatorAudit (AuditID {AUTOID}, UserID integer not null, Actor varchar(50), Target varchar(50), Action varchar(30) not null, Detail varchar(2000), AuditTime {TIMESTAMP} not null);
create index if not exists G_TradeList_Page on G_TradeList (UserID, RecFlag, PostTime, TradeID, Payment);
create index if not exists G_TradeList_Status_Page on G_TradeList (UserID, RecFlag, Status, PostTime, TradeID, Payment);
create index if not exists G_SysLoginLog_Page on G_SysLoginLog (UserID, LogTime, LogID);
create index if not exists G_OperatorAudit_Page on G_OperatorAudit (UserID, AuditTime, AuditID);
create index if not exists G_CfgRightDetail_User on G_CfgRightDetail (UserID, GroupID);
-- An imported order is found by its shop and platform order number (a file imported again adds nothing).
create index if not exists G_TradeList_Tid on G_TradeList (UserID, ShopID, Tid);
create index if not exists G_TradeItem_Trade on G_TradeItem (TradeID);
create index if not exists G_TradeItem_Goods on G_TradeItem (GoodsID);
create index if not exists G_StockMove_Page on G_StockMove (UserID, GoodsID, MoveTime, MoveID);
create index if not exists G_StockMove_Trade on G_StockMove (TradeID);
create index if not exists G_TradeLog_Trade on G_TradeLog (TradeID, TradeLogID);
create unique index if not exists G_Goods_Code on G_Goods (UserID, GoodsCode) where RecFlag = 1;
create index if not exists G_Goods_Barcode on G_Goods (UserID, Barcode);
