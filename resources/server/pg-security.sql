-- PostgreSQL only: what an operator's own login role may read and change. Every statement can run
-- again (init-schema runs it after schema.sql, upgrade-schema on an existing server). The owner
-- of the tables (the administrator's role) is not bound by the policies; operators' roles are
-- members of varnholt_operator and see only the rows of their own account. One statement per line.
-- The group is shared by every database of the cluster; another may be creating it right now.
do $$ begin create role varnholt_operator nologin; exception when duplicate_object or unique_violation then null; end $$
-- Which account each login role belongs to: written by the admin command, never by clients.
create table if not exists G_OperatorRole (RoleName varchar(63) primary key, UserID integer not null, UserName varchar(50) not null)
create or replace function varnholt_account() returns integer language sql stable security definer set search_path from current as $$ select UserID from G_OperatorRole where RoleName = session_user $$
revoke all on function varnholt_account() from public
grant execute on function varnholt_account() to varnholt_operator
-- Shared rows: read only.
grant select on G_CfgMenuList, g_cfgrightList to varnholt_operator
-- Rows of the account, read and written.
alter table G_TradeList enable row level security
drop policy if exists account_rows on G_TradeList
create policy account_rows on G_TradeList to varnholt_operator using (UserID = varnholt_account()) with check (UserID = varnholt_account())
grant select, insert, update, delete on G_TradeList to varnholt_operator
alter table G_Goods enable row level security
drop policy if exists account_rows on G_Goods
create policy account_rows on G_Goods to varnholt_operator using (UserID = varnholt_account()) with check (UserID = varnholt_account())
grant select, insert, update, delete on G_Goods to varnholt_operator
alter table G_CfgShopList enable row level security
drop policy if exists account_rows on G_CfgShopList
create policy account_rows on G_CfgShopList to varnholt_operator using (UserID = varnholt_account()) with check (UserID = varnholt_account())
grant select, insert, update, delete on G_CfgShopList to varnholt_operator
alter table G_SysLoginLog enable row level security
drop policy if exists account_rows on G_SysLoginLog
create policy account_rows on G_SysLoginLog to varnholt_operator using (UserID = varnholt_account()) with check (UserID = varnholt_account())
grant select, insert on G_SysLoginLog to varnholt_operator
-- Settings: the account's own rows, and the shared rows (UserID 0) read only.
alter table G_CfgSys enable row level security
drop policy if exists account_rows on G_CfgSys
create policy account_rows on G_CfgSys to varnholt_operator using (UserID = varnholt_account()) with check (UserID = varnholt_account())
drop policy if exists shared_rows on G_CfgSys
create policy shared_rows on G_CfgSys for select to varnholt_operator using (UserID = 0)
grant select, insert, update, delete on G_CfgSys to varnholt_operator
-- Account, operators and rights of the account: read only, and never a password hash.
alter table G_Account enable row level security
drop policy if exists account_rows on G_Account
create policy account_rows on G_Account for select to varnholt_operator using (UserID = varnholt_account())
grant select on G_Account to varnholt_operator
-- The operators' login roles hold the passwords: no hash is kept here (the embedded server keeps one).
alter table G_SysUser alter column PwdHash drop not null
alter table G_SysUser enable row level security
drop policy if exists account_rows on G_SysUser
create policy account_rows on G_SysUser to varnholt_operator using (UserID = varnholt_account()) with check (UserID = varnholt_account())
grant select (OperatorID, UserID, UserName, GroupID, MustChangePwd, RecFlag) on G_SysUser to varnholt_operator
grant update (GroupID, MustChangePwd, RecFlag) on G_SysUser to varnholt_operator
alter table G_CfgRightDetail enable row level security
drop policy if exists account_rows on G_CfgRightDetail
create policy account_rows on G_CfgRightDetail for select to varnholt_operator using (UserID = varnholt_account())
grant select on G_CfgRightDetail to varnholt_operator
alter table G_CfgRightGroup enable row level security
drop policy if exists account_rows on G_CfgRightGroup
create policy account_rows on G_CfgRightGroup for select to varnholt_operator using (UserID = varnholt_account())
grant select on G_CfgRightGroup to varnholt_operator
-- New rows of the tables above take their numbers from these.
do $$ declare s regclass; begin for s in select c.oid::regclass from pg_class c where c.relkind = 'S' and c.relnamespace = current_schema()::regnamespace loop execute format('grant usage on sequence %s to varnholt_operator', s); end loop; end $$
