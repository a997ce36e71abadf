-- PostgreSQL only: who the session is. The operator is the session's login role (one role per
-- operator, never shared), mapped to its account in G_OperatorRole.
--
-- These functions run with their owner's rights (SECURITY DEFINER). Each pins its search path to
-- our schema with pg_temp last and names every table with its schema, so that nothing an
-- operator creates can stand in for ours. PL/pgSQL keeps their plans for the session; a SQL
-- function of this kind (never inlined) would plan its query again in every statement.
-- {SCHEMA} is the schema that holds the tables, quoted.

-- ─── Role to account ────────────────────────────────────────────────────────────────────────
-- Written by the admin command, never by clients.
create table if not exists {SCHEMA}.G_OperatorRole (
    RoleName varchar(63) primary key,
    UserID   integer not null,
    UserName varchar(50) not null
);
revoke all on {SCHEMA}.G_OperatorRole from public;

-- ─── The session's operator ─────────────────────────────────────────────────────────────────
-- Account, name and right group of the session's login role (0 holds every right); no row for a
-- role that is no operator, and for an operator or an account that is disabled: such a session
-- sees no account's rows and holds no right.
create or replace function {SCHEMA}.varnholt_session_operator(out user_id integer, out user_name varchar, out group_id integer)
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    select r.UserID, r.UserName, u.GroupID
      into user_id, user_name, group_id
      from {SCHEMA}.G_OperatorRole r
      join {SCHEMA}.G_SysUser u on u.UserID = r.UserID and u.UserName = r.UserName and u.RecFlag = 1
      join {SCHEMA}.G_Account a on a.UserID = r.UserID and a.RecFlag = 1
     where r.RoleName = session_user;
end $$;

create or replace function {SCHEMA}.varnholt_account() returns integer
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    return (select o.user_id from {SCHEMA}.varnholt_session_operator() o);
end $$;

create or replace function {SCHEMA}.varnholt_operator_name() returns varchar
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    return (select o.user_name from {SCHEMA}.varnholt_session_operator() o);
end $$;

create or replace function {SCHEMA}.varnholt_operator_group() returns integer
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    return (select o.group_id from {SCHEMA}.varnholt_session_operator() o);
end $$;

-- Whether the group of the session's operator holds the right.
create or replace function {SCHEMA}.varnholt_group_has_right(group_id integer, right_id integer) returns boolean
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    return (
        select group_id = 0
            or exists (select 1 from {SCHEMA}.G_CfgRightDetail d
                        where d.UserID = {SCHEMA}.varnholt_account() and d.GroupID = group_id
                          and d.RightID = right_id and d.KeyValue = '1' and d.RecFlag = 1)
    );
end $$;

create or replace function {SCHEMA}.varnholt_has_right(right_id integer) returns boolean
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    return (
        select coalesce({SCHEMA}.varnholt_group_has_right({SCHEMA}.varnholt_operator_group(), right_id), false)
    );
end $$;

-- Refuses (SQLSTATE 42501, in words an operator reads) unless the session's operator holds one of
-- the rights. Only operators' sessions call it: the rights triggers spare the owner.
create or replace function {SCHEMA}.varnholt_require_right(what text, variadic right_ids integer[]) returns void
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if exists (select 1 from unnest(right_ids) as g(id) where {SCHEMA}.varnholt_has_right(g.id)) then
        return;
    end if;
    raise exception using errcode = '42501',
        message = what || '需要'
            || (select string_agg('“' || coalesce(l.RightName, g.id::text) || '”', '或' order by g.n)
                  from unnest(right_ids) with ordinality as g(id, n)
                  left join {SCHEMA}.g_cfgrightList l on l.RightID = g.id)
            || '权限';
end $$;

-- Refuses unless the session's operator is in group 0, the company's administrators.
create or replace function {SCHEMA}.varnholt_require_group0(what text) returns void
    language plpgsql stable security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if {SCHEMA}.varnholt_operator_group() is distinct from 0 then
        raise exception using errcode = '42501', message = what || '需要权限组 0（管理员）';
    end if;
end $$;

-- Behind a pooler's shared role the operator once came from a session token: that scheme is gone.
drop function if exists {SCHEMA}.varnholt_session_role();

do $$
declare
    function_name text;
begin
    foreach function_name in array array[
        'varnholt_session_operator()', 'varnholt_account()', 'varnholt_operator_name()', 'varnholt_operator_group()',
        'varnholt_group_has_right(integer, integer)', 'varnholt_has_right(integer)',
        'varnholt_require_right(text, integer[])', 'varnholt_require_group0(text)']
    loop
        execute format('revoke all on function {SCHEMA}.%s from public', function_name);
        execute format('grant execute on function {SCHEMA}.%s to varnholt_operator', function_name);
    end loop;
end $$;
