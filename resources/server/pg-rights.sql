-- PostgreSQL only: the operator's right behind every change, checked by the server whoever sends
-- the statement; what the server stamps itself; and what disabling an operator does.
-- {SCHEMA} is the schema that holds the tables, quoted. Every statement can run again.
--
-- What each screen writes and the right of the menu entry that opens it (group 0 holds every right):
--   screen (MenuID)           right  write
--   采购入库 (1001)            10010  G_StockMove 采购入库 (stock up)
--   采购退货 (1002)            10020  G_StockMove 采购退货 (stock down)
--   订单下载 (4002)            40020  G_TradeList new rows (待审核) and their G_TradeItem lines, every order column but Status
--   订单审核 (4003)            40030  G_TradeList.Status to 已审核, 已取消, or back to 待审核
--   发货管理 (4004)            40040  G_TradeList.Status to 已发货 (stock out) or back to 已审核 from it; Carrier, TrackingNo
--   退货处理 (4005)            40050  G_TradeList.Status to 已退货, Refund; G_StockMove 退货入库 (stock back in)
--   商品资料 (5001)            50010  G_Goods new rows, GoodsCode, GoodsName, Price, RecFlag, ReorderPoint
--   盘点 (5004)                50040  G_StockMove 盘点 (stock up or down)
--   报损 (5005)                50050  G_StockMove 报损 (stock down)
--   店铺管理 (9001, shop list) 90010  G_CfgShopList new and changed rows
--   子账号授权 (9003)          90030  G_SysUser.GroupID and RecFlag (of others only), MustChangePwd of others
-- Needing no right: the login log row of each login, the own MustChangePwd after a password change.
-- Group 0 only: the account's settings (G_CfgSys), giving group 0, changing an operator of group 0.
-- No one changes the own GroupID or RecFlag, and no one moves an operator into a group that holds a
-- right the mover lacks. Operators delete nothing (no grant).
--
-- Triggers rather than policies: one table is written by several screens under different rights
-- (which columns change decides), and a refusal must be an error (42501) with a Chinese message,
-- where a policy's USING would quietly change no row. The owner's sessions have no operator and
-- pass; the triggers' WHEN spares them the per-row call (bulk writes of the administrator stay fast).

-- An operator's session: its login role is a member of varnholt_operator, and no superuser
-- (pg_has_role() counts a superuser as a member of every role). is_superuser follows the session's
-- login and cannot be set by a client. Plain SQL over two catalog functions with a membership cache,
-- inlined into the triggers' WHEN: it runs for every row the administrator writes in bulk.
create or replace function {SCHEMA}.varnholt_is_operator_session() returns boolean
    language sql stable
as $$
    select not pg_catalog.current_setting('is_superuser')::boolean
       and pg_catalog.pg_has_role(session_user, 'varnholt_operator', 'MEMBER')
$$;

-- ─── Orders ─────────────────────────────────────────────────────────────────────────────────
create or replace function {SCHEMA}.varnholt_trade_rights() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if tg_op = 'INSERT' then
        perform {SCHEMA}.varnholt_require_right('新增订单', 40020);
        if new.Status is distinct from '待审核' or new.Refund <> 0 then
            raise exception using errcode = '42501', message = '新订单只能是待审核、未退款';
        end if;
        return new;
    end if;
    if new.Status is distinct from old.Status then
        perform {SCHEMA}.varnholt_require_right('订单状态改为“' || new.Status || '”',
            case when new.Status = '已发货' or old.Status = '已发货' and new.Status = '已审核' then 40040
                 when new.Status = '已退货' then 40050 else 40030 end);
    end if;
    if (new.Carrier, new.TrackingNo) is distinct from (old.Carrier, old.TrackingNo) then
        perform {SCHEMA}.varnholt_require_right('修改发货信息', 40040);
    end if;
    if new.Refund is distinct from old.Refund then
        perform {SCHEMA}.varnholt_require_right('登记退款', 40050);
    end if;
    if (new.ShopID, new.Tid, new.BuyerNick, new.ReceiverName, new.ReceiverAddress, new.ReceiverPhone, new.Payment, new.PostTime, new.RecFlag)
       is distinct from
       (old.ShopID, old.Tid, old.BuyerNick, old.ReceiverName, old.ReceiverAddress, old.ReceiverPhone, old.Payment, old.PostTime, old.RecFlag) then
        perform {SCHEMA}.varnholt_require_right('修改订单资料', 40020);
    end if;
    return new;
end $$;
drop trigger if exists rights_check on {SCHEMA}.G_TradeList;
create trigger rights_check before insert or update on {SCHEMA}.G_TradeList
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_trade_rights();

-- ─── Goods and stock ────────────────────────────────────────────────────────────────────────
create or replace function {SCHEMA}.varnholt_goods_rights() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if tg_op = 'INSERT' then
        perform {SCHEMA}.varnholt_require_right('新增商品', 50010);
        return new;
    end if;
    -- Stock is not here: operators hold no grant on it, it moves through the journal (pg-business.sql).
    if (new.GoodsCode, new.GoodsName, new.Price, new.RecFlag, new.ReorderPoint, new.Cost, new.Barcode)
       is distinct from (old.GoodsCode, old.GoodsName, old.Price, old.RecFlag, old.ReorderPoint, old.Cost, old.Barcode) then
        perform {SCHEMA}.varnholt_require_right('修改商品资料', 50010);
    end if;
    return new;
end $$;
drop trigger if exists rights_check on {SCHEMA}.G_Goods;
create trigger rights_check before insert or update on {SCHEMA}.G_Goods
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_goods_rights();

-- ─── Shops ──────────────────────────────────────────────────────────────────────────────────
create or replace function {SCHEMA}.varnholt_shop_rights() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if tg_op = 'INSERT' then
        perform {SCHEMA}.varnholt_require_right('新增店铺', 90010);
    elsif new is distinct from old then
        perform {SCHEMA}.varnholt_require_right('修改店铺', 90010);
    end if;
    return new;
end $$;
drop trigger if exists rights_check on {SCHEMA}.G_CfgShopList;
create trigger rights_check before insert or update on {SCHEMA}.G_CfgShopList
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_shop_rights();

-- ─── The account's settings ─────────────────────────────────────────────────────────────────
-- A setting reaches every operator of the company (the login notice among them).
create or replace function {SCHEMA}.varnholt_setting_rights() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    perform {SCHEMA}.varnholt_require_group0('修改系统设置');
    return new;
end $$;
drop trigger if exists rights_check on {SCHEMA}.G_CfgSys;
create trigger rights_check before insert or update on {SCHEMA}.G_CfgSys
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_setting_rights();

-- ─── Operators ──────────────────────────────────────────────────────────────────────────────
-- Operators cannot insert or delete G_SysUser rows, nor update other columns (no grant).
create or replace function {SCHEMA}.varnholt_operator_rights() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    own_group integer := {SCHEMA}.varnholt_operator_group();
    lacking text;
begin
    if (new.GroupID, new.RecFlag) is distinct from (old.GroupID, old.RecFlag) then
        if new.UserName = {SCHEMA}.varnholt_operator_name() then
            raise exception using errcode = '42501', message = '不能修改当前登录操作员自己的权限组或启用状态';
        end if;
        perform {SCHEMA}.varnholt_require_right('修改操作员的权限组或启用状态', 90030);
        if old.GroupID = 0 then
            perform {SCHEMA}.varnholt_require_group0('修改权限组 0 的操作员');
        end if;
        if new.GroupID is distinct from old.GroupID then
            if new.GroupID = 0 then
                perform {SCHEMA}.varnholt_require_group0('授予权限组 0');
            end if;
            select string_agg('“' || coalesce(l.RightName, d.RightID::text) || '”', '、' order by d.RightID) into lacking
              from {SCHEMA}.G_CfgRightDetail d
              left join {SCHEMA}.g_cfgrightList l on l.RightID = d.RightID
             where d.UserID = new.UserID and d.GroupID = new.GroupID and d.KeyValue = '1' and d.RecFlag = 1
               and not {SCHEMA}.varnholt_group_has_right(own_group, d.RightID);
            if lacking is not null then
                raise exception using errcode = '42501', message = '不能授予自己没有的权限：' || lacking;
            end if;
        end if;
    end if;
    if new.MustChangePwd is distinct from old.MustChangePwd and new.UserName is distinct from {SCHEMA}.varnholt_operator_name() then
        perform {SCHEMA}.varnholt_require_right('要求操作员修改密码', 90030);
        if old.GroupID = 0 then
            perform {SCHEMA}.varnholt_require_group0('修改权限组 0 的操作员');
        end if;
    end if;
    return new;
end $$;
drop trigger if exists rights_check on {SCHEMA}.G_SysUser;
create trigger rights_check before update on {SCHEMA}.G_SysUser
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_operator_rights();

-- ─── The login log ──────────────────────────────────────────────────────────────────────────
-- Account, operator and time come from the session, whatever the client sent; an operator writes
-- only the rows of his own logins, unlocks and logouts.
create or replace function {SCHEMA}.varnholt_login_log_stamp() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if new.LogDetail is null or new.LogDetail not in ('登录', '解锁', '退出', '登录失败', '解锁失败') then
        raise exception using errcode = '42501', message = '登录日志只记录登录、解锁和退出';
    end if;
    new.UserID := {SCHEMA}.varnholt_account();
    new.Operator := {SCHEMA}.varnholt_operator_name();
    new.LogTime := localtimestamp(0);
    return new;
end $$;
drop trigger if exists server_stamp on {SCHEMA}.G_SysLoginLog;
create trigger server_stamp before insert on {SCHEMA}.G_SysLoginLog
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_login_log_stamp();

-- ─── Disabled means out ─────────────────────────────────────────────────────────────────────
-- An operator or account that is disabled loses its login (NOLOGIN) and its running sessions in
-- the transaction that disables it; enabled again, the role logs in again. Runs as the owner of
-- the tables, who needs CREATEROLE and the rights of pg_signal_backend; one that lacks them makes
-- the change fail as a whole rather than leave the role logging in.
create or replace function {SCHEMA}.varnholt_apply_login_state(account_id integer, operator_name varchar) returns void
    language plpgsql volatile security definer
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    login record;
begin
    for login in
        select r.RoleName as role_name, (u.RecFlag = 1 and a.RecFlag = 1) as enabled
          from {SCHEMA}.G_OperatorRole r
          join {SCHEMA}.G_SysUser u on u.UserID = r.UserID and u.UserName = r.UserName
          join {SCHEMA}.G_Account a on a.UserID = r.UserID
         where r.UserID = account_id and (operator_name is null or r.UserName = operator_name)
           and exists (select 1 from pg_catalog.pg_roles g where g.rolname = r.RoleName)
    loop
        if login.enabled then
            execute format('alter role %I login', login.role_name);
        else
            execute format('alter role %I nologin', login.role_name);
            perform pg_catalog.pg_terminate_backend(s.pid)
               from pg_catalog.pg_stat_activity s
              where s.usename = login.role_name and s.pid <> pg_catalog.pg_backend_pid();
        end if;
    end loop;
end $$;
revoke all on function {SCHEMA}.varnholt_apply_login_state(integer, varchar) from public;

create or replace function {SCHEMA}.varnholt_login_state_changed() returns trigger
    language plpgsql security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if tg_table_name = 'g_account' then
        perform {SCHEMA}.varnholt_apply_login_state(new.UserID, null);
    else
        perform {SCHEMA}.varnholt_apply_login_state(new.UserID, new.UserName);
    end if;
    return null;
end $$;
revoke all on function {SCHEMA}.varnholt_login_state_changed() from public;
drop trigger if exists login_state on {SCHEMA}.G_SysUser;
create trigger login_state after update on {SCHEMA}.G_SysUser
    for each row when (old.RecFlag is distinct from new.RecFlag)
    execute function {SCHEMA}.varnholt_login_state_changed();
drop trigger if exists login_state on {SCHEMA}.G_Account;
create trigger login_state after update on {SCHEMA}.G_Account
    for each row when (old.RecFlag is distinct from new.RecFlag)
    execute function {SCHEMA}.varnholt_login_state_changed();

-- ─── An operator's role ─────────────────────────────────────────────────────────────────────
-- A member of this database's group (which alone may connect). At most connections sessions at
-- once, so that one operator cannot take every connection of the server. The time limits are session defaults, so that a pooler's reset of a server session
-- (DISCARD ALL) brings them back; the client's own connections set the same at their start.
-- Behind the pooler its time-outs are the limits an operator cannot lift. The admin command calls
-- it for every role it sets up.
create or replace function {SCHEMA}.varnholt_set_operator_role(role_name text, connections integer, seconds integer) returns void
    language plpgsql volatile
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    setting text;
begin
    execute format('grant %I to %I', {SCHEMA}.varnholt_database_group(), role_name);
    execute format('alter role %I connection limit %s', role_name, connections);
    foreach setting in array array['statement_timeout', 'lock_timeout', 'idle_in_transaction_session_timeout'] loop
        execute format('alter role %I set %s = %L', role_name, setting, (seconds * 1000)::text);
    end loop;
end $$;
revoke all on function {SCHEMA}.varnholt_set_operator_role(text, integer, integer) from public;
