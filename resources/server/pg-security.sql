-- PostgreSQL only: what an operator's own login role may read and change. Every statement can run
-- again (init-schema runs it after schema.sql, upgrade-schema on an existing server). The owner
-- of the tables (the administrator's role) is not bound by the policies; operators' roles are
-- members of varnholt_operator and see only the rows of their own account. One statement per line.
-- The group is shared by every database of the cluster; another may be creating it right now.
do $$ begin create role varnholt_operator nologin; exception when duplicate_object or unique_violation then null; end $$
-- Which account each login role belongs to: written by the admin command, never by clients.
create table if not exists G_OperatorRole (RoleName varchar(63) primary key, UserID integer not null, UserName varchar(50) not null)
-- The operator's login role of this transaction: the session's own role, or behind a pooler that logs
-- in as the shared varnholt_pooled the role of the session token the transaction names (pg-pooler.sql).
create or replace function varnholt_session_role() returns name language plpgsql stable security definer set search_path from current as $$ declare token text := current_setting('varnholt.session', true); begin if token is null or token = '' then return session_user; end if; return public.varnholt_pooled_role(token); end $$
revoke all on function varnholt_session_role() from public
grant execute on function varnholt_session_role() to varnholt_operator
create or replace function varnholt_account() returns integer language sql stable security definer set search_path from current as $$ select UserID from G_OperatorRole where RoleName = varnholt_session_role() $$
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
-- Rights checked on the server for every change. The menu hides what a group may not open; these
-- checks refuse the write itself, whoever sends it. What each screen writes and the right of the
-- menu entry that opens it (group 0 holds every right, as in the menu):
--   screen (MenuID)           right  write
--   采购入库 (1001)            10010  G_Goods.Stock up
--   采购退货 (1002)            10020  G_Goods.Stock down
--   订单下载 (4002)            40020  G_TradeList new and deleted rows, every column but Status
--   订单审核 (4003)            40030  G_TradeList.Status to 已审核, or to a status no step sets (back to 待审核)
--   发货管理 (4004)            40040  G_TradeList.Status to 已发货
--   退货处理 (4005)            40050  G_TradeList.Status to 已退货
--   商品资料 (5001)            50010  G_Goods new and deleted rows, GoodsCode, GoodsName, Price, RecFlag
--   盘点 (5004)                50040  G_Goods.Stock up or down
--   报损 (5005)                50050  G_Goods.Stock down
--   店铺管理 (9001, shop list) 90010  G_CfgShopList new, changed and deleted rows
--   子账号授权 (9003)          90030  G_SysUser.GroupID and RecFlag (of others only), MustChangePwd of others
-- Needing no right: the login log row of each login, the own MustChangePwd after a password change.
-- No one changes the own GroupID or RecFlag: raising or locking out oneself is left to another operator.
-- Right groups and grants (G_CfgRightGroup, G_CfgRightDetail) are written by the admin command only.
-- Triggers rather than policies: one table is written by several screens under different rights
-- (which columns change decides), and a refusal must be an error (42501) with a Chinese message,
-- where a policy's USING would quietly change no row. The owner's sessions have no operator and pass;
-- the triggers' WHEN spares them the per-row call (bulk writes of the administrator stay fast).
create or replace function varnholt_has_right(right_id integer) returns boolean language sql stable security definer set search_path from current as $$ select exists (select 1 from G_OperatorRole r join G_SysUser u on u.UserID = r.UserID and u.UserName = r.UserName and u.RecFlag = 1 where r.RoleName = varnholt_session_role() and (u.GroupID = 0 or exists (select 1 from G_CfgRightDetail d where d.UserID = u.UserID and d.GroupID = u.GroupID and d.RightID = right_id and d.KeyValue = '1' and d.RecFlag = 1))) $$
revoke all on function varnholt_has_right(integer) from public
grant execute on function varnholt_has_right(integer) to varnholt_operator
create or replace function varnholt_operator_name() returns varchar language sql stable security definer set search_path from current as $$ select UserName from G_OperatorRole where RoleName = varnholt_session_role() $$
revoke all on function varnholt_operator_name() from public
grant execute on function varnholt_operator_name() to varnholt_operator
-- Refuses what, unless the session's operator holds one of the rights (or the session is the owner's).
create or replace function varnholt_require_right(what text, variadic right_ids integer[]) returns void language plpgsql stable set search_path from current as $$ begin if varnholt_account() is null or exists (select 1 from unnest(right_ids) as g(id) where varnholt_has_right(g.id)) then return; end if; raise exception using errcode = '42501', message = what || '需要' || (select string_agg('“' || coalesce(l.RightName, g.id::text) || '”', '或' order by g.n) from unnest(right_ids) with ordinality as g(id, n) left join g_cfgrightList l on l.RightID = g.id) || '权限'; end $$
revoke all on function varnholt_require_right(text, integer[]) from public
grant execute on function varnholt_require_right(text, integer[]) to varnholt_operator
create or replace function varnholt_trade_rights() returns trigger language plpgsql set search_path from current as $$ begin if tg_op = 'INSERT' then perform varnholt_require_right('新增订单', 40020); return new; elsif tg_op = 'DELETE' then perform varnholt_require_right('删除订单', 40020); return old; end if; if new.Status is distinct from old.Status then perform varnholt_require_right('订单状态改为“' || new.Status || '”', case new.Status when '已发货' then 40040 when '已退货' then 40050 else 40030 end); end if; if (new.UserID, new.ShopID, new.Tid, new.BuyerNick, new.ReceiverName, new.ReceiverAddress, new.Payment, new.PostTime, new.RecFlag) is distinct from (old.UserID, old.ShopID, old.Tid, old.BuyerNick, old.ReceiverName, old.ReceiverAddress, old.Payment, old.PostTime, old.RecFlag) then perform varnholt_require_right('修改订单资料', 40020); end if; return new; end $$
drop trigger if exists rights_check on G_TradeList
create trigger rights_check before insert or update or delete on G_TradeList for each row when (pg_has_role(session_user, 'varnholt_operator', 'member')) execute function varnholt_trade_rights()
create or replace function varnholt_goods_rights() returns trigger language plpgsql set search_path from current as $$ begin if tg_op = 'INSERT' then perform varnholt_require_right('新增商品', 50010); return new; elsif tg_op = 'DELETE' then perform varnholt_require_right('删除商品', 50010); return old; end if; if (new.UserID, new.GoodsCode, new.GoodsName, new.Price, new.RecFlag) is distinct from (old.UserID, old.GoodsCode, old.GoodsName, old.Price, old.RecFlag) then perform varnholt_require_right('修改商品资料', 50010); end if; if new.Stock > old.Stock then perform varnholt_require_right('增加库存', 10010, 50040); elsif new.Stock < old.Stock then perform varnholt_require_right('减少库存', 10020, 50040, 50050); end if; return new; end $$
drop trigger if exists rights_check on G_Goods
create trigger rights_check before insert or update or delete on G_Goods for each row when (pg_has_role(session_user, 'varnholt_operator', 'member')) execute function varnholt_goods_rights()
create or replace function varnholt_shop_rights() returns trigger language plpgsql set search_path from current as $$ begin if tg_op = 'INSERT' then perform varnholt_require_right('新增店铺', 90010); return new; elsif tg_op = 'DELETE' then perform varnholt_require_right('删除店铺', 90010); return old; end if; if new is distinct from old then perform varnholt_require_right('修改店铺', 90010); end if; return new; end $$
drop trigger if exists rights_check on G_CfgShopList
create trigger rights_check before insert or update or delete on G_CfgShopList for each row when (pg_has_role(session_user, 'varnholt_operator', 'member')) execute function varnholt_shop_rights()
-- Operators cannot insert or delete G_SysUser rows, nor update other columns (see the grants above).
create or replace function varnholt_operator_rights() returns trigger language plpgsql set search_path from current as $$ begin if varnholt_account() is null then return new; end if; if (new.GroupID, new.RecFlag) is distinct from (old.GroupID, old.RecFlag) then if new.UserName = varnholt_operator_name() then raise exception using errcode = '42501', message = '不能修改当前登录操作员自己的权限组或启用状态'; end if; perform varnholt_require_right('修改操作员的权限组或启用状态', 90030); end if; if new.MustChangePwd is distinct from old.MustChangePwd and new.UserName is distinct from varnholt_operator_name() then perform varnholt_require_right('要求操作员修改密码', 90030); end if; return new; end $$
drop trigger if exists rights_check on G_SysUser
create trigger rights_check before update on G_SysUser for each row when (pg_has_role(session_user, 'varnholt_operator', 'member')) execute function varnholt_operator_rights()
-- New rows of the tables above take their numbers from these.
do $$ declare s regclass; begin for s in select c.oid::regclass from pg_class c where c.relkind = 'S' and c.relnamespace = current_schema()::regnamespace loop execute format('grant usage on sequence %s to varnholt_operator', s); end loop; end $$
