-- PostgreSQL only: row-level security. An operator's role reads and writes only the rows of its
-- own account (varnholt_account(), null for a disabled operator or account: then no rows at all);
-- the owner of the tables (the administrator's role) is not bound by the policies.
-- {SCHEMA} is the schema that holds the tables, quoted. Every statement can run again.
-- The account is read once per statement ("(select ...)"), not once per row.

-- ─── Rows of the account, read and written ──────────────────────────────────────────────────
alter table {SCHEMA}.G_TradeList enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_TradeList;
create policy account_rows on {SCHEMA}.G_TradeList to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()))
    with check (UserID = (select {SCHEMA}.varnholt_account()));

alter table {SCHEMA}.G_Goods enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_Goods;
create policy account_rows on {SCHEMA}.G_Goods to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()))
    with check (UserID = (select {SCHEMA}.varnholt_account()));

alter table {SCHEMA}.G_CfgShopList enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_CfgShopList;
create policy account_rows on {SCHEMA}.G_CfgShopList to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()))
    with check (UserID = (select {SCHEMA}.varnholt_account()));

-- An operator writes login-log rows of his own only (the server stamps them, pg-rights.sql).
alter table {SCHEMA}.G_SysLoginLog enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_SysLoginLog;
create policy account_rows on {SCHEMA}.G_SysLoginLog to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()))
    with check (UserID = (select {SCHEMA}.varnholt_account()) and Operator = (select {SCHEMA}.varnholt_operator_name()));

-- ─── Settings: the account's own rows, and the shared rows (UserID 0) read only ─────────────
alter table {SCHEMA}.G_CfgSys enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_CfgSys;
create policy account_rows on {SCHEMA}.G_CfgSys to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()))
    with check (UserID = (select {SCHEMA}.varnholt_account()));
drop policy if exists shared_rows on {SCHEMA}.G_CfgSys;
create policy shared_rows on {SCHEMA}.G_CfgSys for select to varnholt_operator
    using (UserID = 0);

-- ─── Account, operators and rights of the account: read (operators' rows also changed) ─────
alter table {SCHEMA}.G_Account enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_Account;
create policy account_rows on {SCHEMA}.G_Account for select to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()));

alter table {SCHEMA}.G_SysUser enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_SysUser;
create policy account_rows on {SCHEMA}.G_SysUser to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()))
    with check (UserID = (select {SCHEMA}.varnholt_account()));

alter table {SCHEMA}.G_CfgRightDetail enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_CfgRightDetail;
create policy account_rows on {SCHEMA}.G_CfgRightDetail for select to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()));

alter table {SCHEMA}.G_CfgRightGroup enable row level security;
drop policy if exists account_rows on {SCHEMA}.G_CfgRightGroup;
create policy account_rows on {SCHEMA}.G_CfgRightGroup for select to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()));
