-- PostgreSQL only: the operators' group role and what it may do in this database.
--
-- Every operator logs in with a role of his own, a member of varnholt_operator. The threat to
-- hold against is an operator who talks to the server with psql instead of our client: nothing
-- he creates may stand in for our objects, and nothing he may do locks other companies out.
-- Every statement can run again (init-schema after schema.sql, upgrade-schema on an older
-- server). {SCHEMA} is the schema that holds the tables, quoted.

-- ─── The groups ─────────────────────────────────────────────────────────────────────────────
-- varnholt_operator holds the grants and marks an operator's session; it is shared by every
-- database of the cluster (another may be creating it right now). Connecting is for this
-- database's own group only, "vh<8 hex of the database name's SHA-256>_operators", the prefix of
-- its operators' role names (the admin command and the client make the same names).
do $$
begin
    create role varnholt_operator nologin;
exception when duplicate_object or unique_violation then
    null;
end $$;

create or replace function {SCHEMA}.varnholt_database_group() returns name
    language sql immutable
    set search_path = {SCHEMA}, pg_temp
as $$
    select ('vh' || left(encode(sha256(convert_to(current_database(), 'UTF8')), 'hex'), 8) || '_operators')::name
$$;

do $$
begin
    execute format('create role %I nologin', {SCHEMA}.varnholt_database_group());
exception when duplicate_object or unique_violation then
    null;
end $$;

-- ─── Nothing of an operator's own ───────────────────────────────────────────────────────────
-- No temporary tables (they come first in an unpinned search path), no new objects in any
-- schema, and only this database's operators (and PgBouncer's lookup role) connect. A REVOKE by someone who
-- does not own the object only warns, so the outcome is checked.
do $$
declare
    schema_name name;
begin
    execute format('revoke temporary, create on database %I from public', current_database());
    execute format('revoke connect on database %I from public', current_database());
    execute format('revoke connect on database %I from varnholt_operator', current_database());
    execute format('grant connect on database %I to %I', current_database(), {SCHEMA}.varnholt_database_group());
    if exists (select 1 from pg_catalog.pg_roles where rolname = 'varnholt_pooler') then
        execute format('grant connect on database %I to varnholt_pooler', current_database());
    end if;
    for schema_name in
        select n.nspname from pg_catalog.pg_namespace n
         where pg_catalog.has_schema_privilege('varnholt_operator', n.oid, 'CREATE')
    loop
        execute format('revoke create on schema %I from public', schema_name);
    end loop;

    if pg_catalog.has_database_privilege('varnholt_operator', current_database(), 'TEMPORARY') then
        raise exception using errcode = '42501',
            message = '操作员仍可在数据库中建临时表：请由数据库的所有者运行（REVOKE TEMPORARY ON DATABASE ... FROM PUBLIC）';
    end if;
    select n.nspname into schema_name from pg_catalog.pg_namespace n
     where pg_catalog.has_schema_privilege('varnholt_operator', n.oid, 'CREATE') limit 1;
    if schema_name is not null then
        raise exception using errcode = '42501',
            message = format('操作员仍可在模式 %s 中建对象：请由其所有者运行 REVOKE CREATE ON SCHEMA ... FROM PUBLIC', schema_name);
    end if;
end $$;

-- ─── Tables ─────────────────────────────────────────────────────────────────────────────────
-- No table-level UPDATE, DELETE or TRUNCATE: without them LOCK TABLE in a mode that blocks
-- readers is refused. Columns are granted one by one for what the screens write; keys and the
-- account column are the server's (a new row's account is checked by the row policies).
grant select on {SCHEMA}.G_CfgMenuList, {SCHEMA}.g_cfgrightList to varnholt_operator;

revoke all on {SCHEMA}.G_TradeList from varnholt_operator;
grant select on {SCHEMA}.G_TradeList to varnholt_operator;
grant insert (UserID, ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, ReceiverPhone, Status, Payment, PostTime, RecFlag, ChangedBy, StatusNote)
    on {SCHEMA}.G_TradeList to varnholt_operator;
grant update (ShopID, Tid, BuyerNick, ReceiverName, ReceiverAddress, ReceiverPhone, Status, Payment, PostTime, RecFlag, ChangedBy, StatusNote,
              Carrier, TrackingNo, Refund)
    on {SCHEMA}.G_TradeList to varnholt_operator;

-- Lines are written with their new order; returns count through the journal (pg-business.sql).
revoke all on {SCHEMA}.G_TradeItem from varnholt_operator;
grant select on {SCHEMA}.G_TradeItem to varnholt_operator;
grant insert (UserID, TradeID, GoodsID, Qty, Price, Amount) on {SCHEMA}.G_TradeItem to varnholt_operator;

-- The journal is written, never changed; the server stamps account, operator, time and balance.
revoke all on {SCHEMA}.G_StockMove from varnholt_operator;
grant select on {SCHEMA}.G_StockMove to varnholt_operator;
grant insert (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator, MoveTime, Reason, BalanceAfter)
    on {SCHEMA}.G_StockMove to varnholt_operator;

revoke all on {SCHEMA}.G_TradeLog from varnholt_operator;
grant select on {SCHEMA}.G_TradeLog to varnholt_operator;

revoke all on {SCHEMA}.G_Goods from varnholt_operator;
grant select on {SCHEMA}.G_Goods to varnholt_operator;
-- Stock is the journal's (pg-business.sql): a new article starts at 0.
grant insert (UserID, GoodsCode, GoodsName, Price, RecFlag, ReorderPoint, Cost, Barcode) on {SCHEMA}.G_Goods to varnholt_operator;
grant update (GoodsCode, GoodsName, Price, RecFlag, ReorderPoint, Cost, Barcode) on {SCHEMA}.G_Goods to varnholt_operator;

revoke all on {SCHEMA}.G_CfgShopList from varnholt_operator;
grant select on {SCHEMA}.G_CfgShopList to varnholt_operator;
grant insert (UserID, ShopName, ShopPlatform, RecFlag) on {SCHEMA}.G_CfgShopList to varnholt_operator;
grant update (ShopName, ShopPlatform, RecFlag) on {SCHEMA}.G_CfgShopList to varnholt_operator;

-- The server stamps account, operator and time of a login-log row (pg-rights.sql).
revoke all on {SCHEMA}.G_SysLoginLog from varnholt_operator;
grant select on {SCHEMA}.G_SysLoginLog to varnholt_operator;
grant insert (UserID, Operator, LogDetail, LogTime) on {SCHEMA}.G_SysLoginLog to varnholt_operator;

revoke all on {SCHEMA}.G_CfgSys from varnholt_operator;
grant select on {SCHEMA}.G_CfgSys to varnholt_operator;
grant insert (UserID, CfgKey, CfgValue, RecFlag) on {SCHEMA}.G_CfgSys to varnholt_operator;
grant update (CfgKey, CfgValue, RecFlag) on {SCHEMA}.G_CfgSys to varnholt_operator;

revoke all on {SCHEMA}.G_Account from varnholt_operator;
grant select on {SCHEMA}.G_Account to varnholt_operator;

-- The operators' login roles hold the passwords: no hash is kept here (the embedded server keeps one).
alter table {SCHEMA}.G_SysUser alter column PwdHash drop not null;
revoke all on {SCHEMA}.G_SysUser from varnholt_operator;
grant select (OperatorID, UserID, UserName, GroupID, MustChangePwd, RecFlag) on {SCHEMA}.G_SysUser to varnholt_operator;
grant update (GroupID, MustChangePwd, RecFlag) on {SCHEMA}.G_SysUser to varnholt_operator;

-- Right groups and grants are written by the admin command only.
revoke all on {SCHEMA}.G_CfgRightDetail, {SCHEMA}.G_CfgRightGroup from varnholt_operator;
grant select on {SCHEMA}.G_CfgRightDetail, {SCHEMA}.G_CfgRightGroup to varnholt_operator;

-- New rows take their numbers from these.
do $$
declare
    sequence_name regclass;
begin
    for sequence_name in
        select c.oid::regclass from pg_catalog.pg_class c
         where c.relkind = 'S' and c.relnamespace = '{SCHEMA}'::regnamespace
    loop
        execute format('grant usage on sequence %s to varnholt_operator', sequence_name);
    end loop;
end $$;
