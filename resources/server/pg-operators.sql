-- PostgreSQL only: a company's own administrators (group 0) manage its operators from the program:
-- new operator, password reset, a group's rights; every change of an operator is written to
-- G_OperatorAudit (who, whom, what, when), which group 0 of the same account reads.
--
-- Operators cannot create roles: these functions run as their owner (the administrator's role,
-- which may), decide everything from the session's own operator (never from a parameter), pin
-- their search path with pg_temp last and name every table with its schema. A password reaches the
-- server only as a SCRAM-SHA-256 verifier made by the client's libpq, so its length is the client's
-- to check. {SCHEMA} is the schema that holds the tables, quoted. Every statement can run again.

-- ─── Role names ─────────────────────────────────────────────────────────────────────────────
-- HMAC-SHA-256 over sha256(): the login role names the admin command and the client make
-- (OperatorRole.cpp): "vh<8 hex of the database's SHA-256>_<16 hex of the HMAC keyed with the
-- database name over account, NUL, operator>".
create or replace function {SCHEMA}.varnholt_hmac_sha256(message bytea, hmac_key bytea) returns bytea
    language plpgsql immutable strict
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    block bytea;
    inner_pad bytea;
    outer_pad bytea;
begin
    if pg_catalog.length(hmac_key) > 64 then
        hmac_key := pg_catalog.sha256(hmac_key);
    end if;
    block := hmac_key || pg_catalog.decode(pg_catalog.repeat('00', 64 - pg_catalog.length(hmac_key)), 'hex');
    inner_pad := block;
    outer_pad := block;
    for i in 0..63 loop
        inner_pad := pg_catalog.set_byte(inner_pad, i, pg_catalog.get_byte(block, i) # 54);
        outer_pad := pg_catalog.set_byte(outer_pad, i, pg_catalog.get_byte(block, i) # 92);
    end loop;
    return pg_catalog.sha256(outer_pad || pg_catalog.sha256(inner_pad || message));
end $$;

create or replace function {SCHEMA}.varnholt_operator_role_name(account_name varchar, operator_name varchar) returns name
    language plpgsql stable strict
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    database_key bytea := pg_catalog.convert_to(pg_catalog.current_database(), 'UTF8');
begin
    return ('vh' || pg_catalog.left(pg_catalog.encode(pg_catalog.sha256(database_key), 'hex'), 8) || '_'
            || pg_catalog.left(pg_catalog.encode({SCHEMA}.varnholt_hmac_sha256(
                   pg_catalog.convert_to(account_name, 'UTF8') || '\x00'::bytea || pg_catalog.convert_to(operator_name, 'UTF8'),
                   database_key), 'hex'), 16))::name;
end $$;

-- ─── The audit ──────────────────────────────────────────────────────────────────────────────
-- Written by the functions and the trigger below only; group 0 of the account reads it.
revoke all on {SCHEMA}.G_OperatorAudit from varnholt_operator;
grant select on {SCHEMA}.G_OperatorAudit to varnholt_operator;
alter table {SCHEMA}.G_OperatorAudit enable row level security;
drop policy if exists group0_rows on {SCHEMA}.G_OperatorAudit;
create policy group0_rows on {SCHEMA}.G_OperatorAudit for select to varnholt_operator
    using (UserID = (select {SCHEMA}.varnholt_account()) and (select {SCHEMA}.varnholt_operator_group()) = 0);

create or replace function {SCHEMA}.varnholt_write_audit(target varchar, action varchar, detail varchar) returns void
    language plpgsql volatile security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    insert into {SCHEMA}.G_OperatorAudit (UserID, Actor, Target, Action, Detail, AuditTime)
    values ({SCHEMA}.varnholt_account(), {SCHEMA}.varnholt_operator_name(), target, action, detail, localtimestamp(0));
end $$;
revoke all on function {SCHEMA}.varnholt_write_audit(varchar, varchar, varchar) from public;

-- The changes operators make with UPDATE (group, enabled, password prompt; checked by the rights
-- trigger of pg-rights.sql). The own prompt cleared after a password change is no audit matter, nor
-- the prompt a password reset sets (the reset's own row says it).
create or replace function {SCHEMA}.varnholt_operator_audit() returns trigger
    language plpgsql security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if new.GroupID is distinct from old.GroupID then
        perform {SCHEMA}.varnholt_write_audit(new.UserName, '设置权限组', pg_catalog.format('%s → %s',
            coalesce((select g.GroupName from {SCHEMA}.G_CfgRightGroup g
                       where g.UserID = old.UserID and g.GroupID = old.GroupID and g.RecFlag = 1 limit 1), old.GroupID::text),
            coalesce((select g.GroupName from {SCHEMA}.G_CfgRightGroup g
                       where g.UserID = new.UserID and g.GroupID = new.GroupID and g.RecFlag = 1 limit 1), new.GroupID::text)));
    end if;
    if new.RecFlag is distinct from old.RecFlag then
        perform {SCHEMA}.varnholt_write_audit(new.UserName, case when new.RecFlag = 1 then '启用' else '停用' end, null);
    end if;
    if new.MustChangePwd = 1 and old.MustChangePwd is distinct from 1
       and new.UserName is distinct from {SCHEMA}.varnholt_operator_name()
       and not exists (select 1 from {SCHEMA}.G_OperatorAudit a
                        where a.UserID = new.UserID and a.Target = new.UserName and a.Action = '重置密码'
                          and a.AuditTime = localtimestamp(0) and a.Actor = {SCHEMA}.varnholt_operator_name()) then
        perform {SCHEMA}.varnholt_write_audit(new.UserName, '要求改密码', null);
    end if;
    return null;
end $$;
revoke all on function {SCHEMA}.varnholt_operator_audit() from public;
drop trigger if exists operator_audit on {SCHEMA}.G_SysUser;
create trigger operator_audit after update on {SCHEMA}.G_SysUser
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_operator_audit();

-- ─── Checks shared by the functions ─────────────────────────────────────────────────────────
create or replace function {SCHEMA}.varnholt_require_verifier(verifier text) returns void
    language plpgsql immutable
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if verifier is null
       or verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/]+=*\$[A-Za-z0-9+/]+=*:[A-Za-z0-9+/]+=*$' then
        raise exception using errcode = '22023', message = '密码须以 SCRAM-SHA-256 校验值交给服务器';
    end if;
end $$;

-- The account's operator of that name (exactly as stored) and its login role; refuses one that
-- does not exist in the session's account, and the session's own operator.
create or replace function {SCHEMA}.varnholt_other_operator(operator_name varchar, what text,
                                                            out role_name name, out group_id integer)
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    account_id integer := {SCHEMA}.varnholt_account();
begin
    select u.GroupID into group_id from {SCHEMA}.G_SysUser u where u.UserID = account_id and u.UserName = operator_name;
    if not found then
        raise exception using errcode = '42704', message = pg_catalog.format('没有操作员“%s”', operator_name);
    end if;
    if operator_name = {SCHEMA}.varnholt_operator_name() then
        raise exception using errcode = '42501', message = what || '不能用于当前登录的操作员自己';
    end if;
    select r.RoleName into role_name from {SCHEMA}.G_OperatorRole r
     where r.UserID = account_id and r.UserName = operator_name
       and exists (select 1 from pg_catalog.pg_roles g where g.rolname = r.RoleName);
    if role_name is null then
        raise exception using errcode = '42704',
            message = pg_catalog.format('操作员“%s”还没有登录角色：请管理员运行 VarnholtAdmin upgrade-schema', operator_name);
    end if;
end $$;
revoke all on function {SCHEMA}.varnholt_other_operator(varchar, text) from public;

-- ─── New operator ───────────────────────────────────────────────────────────────────────────
-- In the session's account, in one of its groups (0 or one that G_CfgRightGroup names), with a
-- login role of its own (the limits the admin command gives: 20 sessions, 30 s).
create or replace function {SCHEMA}.varnholt_create_operator(operator_name varchar, group_id integer, verifier text,
                                                             must_change boolean) returns void
    language plpgsql volatile security definer
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    account_id integer;
    account_name varchar;
    role_name name;
begin
    perform {SCHEMA}.varnholt_require_group0('新建操作员');
    account_id := {SCHEMA}.varnholt_account();
    if operator_name is null or pg_catalog.btrim(operator_name) = '' or operator_name <> pg_catalog.btrim(operator_name)
       or pg_catalog.length(operator_name) > 50 or operator_name ~ '[[:cntrl:]]' then
        raise exception using errcode = '22023', message = '操作员名称须为 1 到 50 个字符，前后不带空格';
    end if;
    if group_id is null or (group_id <> 0 and not exists (
            select 1 from {SCHEMA}.G_CfgRightGroup g where g.UserID = account_id and g.GroupID = group_id and g.RecFlag = 1)) then
        raise exception using errcode = '22023', message = pg_catalog.format('没有权限组 %s', coalesce(group_id::text, ''));
    end if;
    perform {SCHEMA}.varnholt_require_verifier(verifier);
    -- Names differing in case only would be told apart by the login alone: refused.
    if exists (select 1 from {SCHEMA}.G_SysUser u
                where u.UserID = account_id and pg_catalog.lower(u.UserName) = pg_catalog.lower(operator_name)) then
        raise exception using errcode = '23505', message = pg_catalog.format('操作员“%s”已存在', operator_name);
    end if;
    select a.AccountName into account_name from {SCHEMA}.G_Account a where a.UserID = account_id;
    role_name := {SCHEMA}.varnholt_operator_role_name(account_name, operator_name);
    -- Roles belong to the cluster: one that exists is never taken over.
    if exists (select 1 from pg_catalog.pg_roles g where g.rolname = role_name) then
        raise exception using errcode = '42710',
            message = pg_catalog.format('登录角色 %s 已存在，不能用于操作员“%s”：请联系服务器管理员', role_name, operator_name);
    end if;
    delete from {SCHEMA}.G_OperatorRole r where r.RoleName = role_name or (r.UserID = account_id and r.UserName = operator_name);
    insert into {SCHEMA}.G_SysUser (UserID, UserName, GroupID, PwdHash, MustChangePwd, RecFlag)
    values (account_id, operator_name, group_id, null, case when must_change then 1 else 0 end, 1);
    execute pg_catalog.format('create role %I login password %L', role_name, verifier);
    execute pg_catalog.format('grant varnholt_operator to %I', role_name);
    perform {SCHEMA}.varnholt_set_operator_role(role_name, 20, 30);
    insert into {SCHEMA}.G_OperatorRole (RoleName, UserID, UserName) values (role_name, account_id, operator_name);
    perform {SCHEMA}.varnholt_write_audit(operator_name, '新建操作员', pg_catalog.format('权限组 %s%s',
        coalesce((select g.GroupName from {SCHEMA}.G_CfgRightGroup g
                   where g.UserID = account_id and g.GroupID = group_id and g.RecFlag = 1 limit 1), group_id::text),
        case when must_change then '，首次登录须改密码' else '' end));
end $$;

-- ─── Password reset ─────────────────────────────────────────────────────────────────────────
-- The operator must change it at the next login, and whoever knew the old one is out now.
create or replace function {SCHEMA}.varnholt_reset_operator_password(operator_name varchar, verifier text) returns void
    language plpgsql volatile security definer
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    target record;
begin
    perform {SCHEMA}.varnholt_require_group0('重置密码');
    perform {SCHEMA}.varnholt_require_verifier(verifier);
    select * into target from {SCHEMA}.varnholt_other_operator(operator_name, '重置密码');
    perform {SCHEMA}.varnholt_write_audit(operator_name, '重置密码', '下次登录须改密码');
    execute pg_catalog.format('alter role %I password %L', target.role_name, verifier);
    update {SCHEMA}.G_SysUser set MustChangePwd = 1
     where UserID = {SCHEMA}.varnholt_account() and UserName = operator_name and MustChangePwd <> 1;
    perform pg_catalog.pg_terminate_backend(s.pid)
       from pg_catalog.pg_stat_activity s
      where s.usename = target.role_name and s.pid <> pg_catalog.pg_backend_pid();
end $$;

-- ─── A group's rights ───────────────────────────────────────────────────────────────────────
-- Makes the group (1 and up; group 0 holds every right anyway) hold exactly right_ids, named
-- group_name; a group that does not exist yet is made.
create or replace function {SCHEMA}.varnholt_set_group_rights(group_id integer, group_name varchar, right_ids integer[])
    returns void
    language plpgsql volatile security definer
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    account_id integer;
    old_name varchar;
    unknown text;
    added text;
    removed text;
begin
    perform {SCHEMA}.varnholt_require_group0('修改权限组');
    account_id := {SCHEMA}.varnholt_account();
    if group_id is null or group_id < 1 then
        raise exception using errcode = '22023', message = '权限组 0 拥有全部权限，不能修改；其他权限组的编号须大于 0';
    end if;
    if group_name is null or pg_catalog.btrim(group_name) = '' or pg_catalog.length(group_name) > 50 then
        raise exception using errcode = '22023', message = '权限组名称须为 1 到 50 个字符';
    end if;
    right_ids := coalesce(right_ids, '{}');
    select pg_catalog.string_agg(r.id::text, '、') into unknown from pg_catalog.unnest(right_ids) as r(id)
     where r.id is null or not exists (select 1 from {SCHEMA}.g_cfgrightList l where l.RightID = r.id);
    if unknown is not null or pg_catalog.array_position(right_ids, null) is not null then
        raise exception using errcode = '22023', message = '没有这些权限：' || coalesce(unknown, 'null');
    end if;

    select pg_catalog.string_agg('“' || l.RightName || '”', '、' order by l.RightID) into added
      from {SCHEMA}.g_cfgrightList l
     where l.RightID = any (right_ids)
       and not exists (select 1 from {SCHEMA}.G_CfgRightDetail d where d.UserID = account_id and d.GroupID = group_id
                          and d.RightID = l.RightID and d.KeyValue = '1' and d.RecFlag = 1);
    select pg_catalog.string_agg('“' || coalesce(l.RightName, d.RightID::text) || '”', '、' order by d.RightID) into removed
      from (select distinct d.RightID from {SCHEMA}.G_CfgRightDetail d
             where d.UserID = account_id and d.GroupID = group_id and d.KeyValue = '1' and d.RecFlag = 1
               and d.RightID <> all (right_ids)) d
      left join {SCHEMA}.g_cfgrightList l on l.RightID = d.RightID;

    select g.GroupName into old_name from {SCHEMA}.G_CfgRightGroup g
     where g.UserID = account_id and g.GroupID = group_id order by g.RecFlag desc limit 1;
    update {SCHEMA}.G_CfgRightGroup set GroupName = group_name, RecFlag = 1 where UserID = account_id and GroupID = group_id;
    if not found then
        insert into {SCHEMA}.G_CfgRightGroup (UserID, GroupID, GroupName, RecFlag) values (account_id, group_id, group_name, 1);
    end if;
    update {SCHEMA}.G_CfgRightDetail set RecFlag = 0
     where UserID = account_id and GroupID = group_id and RecFlag = 1 and RightID <> all (right_ids);
    update {SCHEMA}.G_CfgRightDetail set KeyValue = '1', RecFlag = 1
     where UserID = account_id and GroupID = group_id and RightID = any (right_ids);
    insert into {SCHEMA}.G_CfgRightDetail (UserID, GroupID, RightID, KeyValue, RecFlag)
    select distinct account_id, group_id, r.id, '1', 1 from pg_catalog.unnest(right_ids) as r(id)
     where not exists (select 1 from {SCHEMA}.G_CfgRightDetail d where d.UserID = account_id and d.GroupID = group_id and d.RightID = r.id);

    perform {SCHEMA}.varnholt_write_audit(group_name, '修改权限组', pg_catalog.concat_ws('；',
        pg_catalog.format('权限组 %s', group_id),
        case when old_name is null then '新建' when old_name <> group_name then '原名 ' || old_name end,
        case when added is not null then '增加 ' || added end,
        case when removed is not null then '取消 ' || removed end));
end $$;

do $$
declare
    function_name text;
begin
    foreach function_name in array array[
        'varnholt_hmac_sha256(bytea, bytea)', 'varnholt_operator_role_name(varchar, varchar)',
        'varnholt_require_verifier(text)']
    loop
        execute format('revoke all on function {SCHEMA}.%s from public', function_name);
    end loop;
    foreach function_name in array array[
        'varnholt_create_operator(varchar, integer, text, boolean)', 'varnholt_reset_operator_password(varchar, text)',
        'varnholt_set_group_rights(integer, varchar, integer[])']
    loop
        execute format('revoke all on function {SCHEMA}.%s from public', function_name);
        execute format('grant execute on function {SCHEMA}.%s to varnholt_operator', function_name);
    end loop;
end $$;
