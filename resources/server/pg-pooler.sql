-- PostgreSQL behind PgBouncer: the password lookup of PgBouncer's auth_query. Run it as a
-- superuser in each database the pooler serves (in template1 too, so that later databases have
-- it); it can run again.
--
-- Every operator logs in to PgBouncer with his own role and password, and PgBouncer logs in to the
-- server as that same role: a server connection serves one operator at a time, and PgBouncer gives
-- it back when the operator's transaction ends. The lookup returns the SCRAM verifier of an
-- operator's login role only: never one of a superuser, of a role outside varnholt_operator, of a
-- role that may not log in (pg_shadow lists login roles only) or of an expired one. It runs with its
-- owner's (the superuser's) rights; only varnholt_pooler, which can log in and do nothing else,
-- may call it. PgBouncer then checks the operator's password itself.
--   auth_user = varnholt_pooler
--   auth_query = select usename, passwd from public.varnholt_pool_lookup($1)
set client_min_messages = warning;   -- "... does not exist, skipping" of the drops below
do $$
begin
    create role varnholt_pooler login;
exception when duplicate_object or unique_violation then
    null;
end $$;
do $$
begin
    create role varnholt_operator nologin;
exception when duplicate_object or unique_violation then
    null;
end $$;
-- The database may let only its own roles connect (pg-roles.sql).
do $$
begin
    execute format('grant connect on database %I to varnholt_pooler', current_database());
end $$;

-- PgBouncer checks passwords itself, so the server's auth_delay never slows a guesser who goes
-- through it. Instead a role's verifier is given at most 60 times a minute (a client opens a
-- connection per window and list, far fewer); beyond that the pooler gets none and refuses the
-- login.
-- A count, not a record: unlogged (no WAL, nothing for the standby to wait for; empty again after
-- a crash or a fail-over), and the pooler's own commits wait for no standby either.
create unlogged table if not exists public.varnholt_pool_lookups (
    role_name name not null,
    looked_up timestamptz not null default clock_timestamp()
);
create index if not exists varnholt_pool_lookups_role on public.varnholt_pool_lookups (role_name, looked_up);
create index if not exists varnholt_pool_lookups_time on public.varnholt_pool_lookups (looked_up);
revoke all on public.varnholt_pool_lookups from public;
alter role varnholt_pooler set synchronous_commit = off;

create or replace function public.varnholt_pool_lookup(role_name text, out usename name, out passwd text)
    returns setof record
    language plpgsql volatile security definer
    set search_path = pg_catalog, pg_temp
as $f$
declare
    wanted name := role_name;
begin
    delete from public.varnholt_pool_lookups l where l.looked_up < clock_timestamp() - interval '1 minute';
    if (select count(*) from public.varnholt_pool_lookups l where l.role_name = wanted) >= 60 then
        return;
    end if;
    insert into public.varnholt_pool_lookups (role_name) values (wanted);
    return query
        select s.usename, s.passwd
          from pg_catalog.pg_shadow s
         where s.usename = wanted and not s.usesuper
           and (s.valuntil is null or s.valuntil > now())
           and exists (select 1 from pg_catalog.pg_auth_members m
                         join pg_catalog.pg_roles g on g.oid = m.roleid
                        where g.rolname = 'varnholt_operator' and m.member = s.usesysid);
end $f$;
revoke all on function public.varnholt_pool_lookup(text) from public;
grant execute on function public.varnholt_pool_lookup(text) to varnholt_pooler;

-- An older version let all operators share one server role behind the pooler, naming a session
-- token in every transaction. Its functions, tables and role go.
drop function if exists public.varnholt_pooled_challenge(text), public.varnholt_pooled_open(uuid, bytea),
    public.varnholt_pooled_role(text), public.varnholt_pooled_close(text),
    public.varnholt_pooled_set_password(text, text), public.varnholt_hmac(bytea, bytea);
drop table if exists public.varnholt_pooled_login, public.varnholt_pooled_session;
do $$
begin
    if exists (select 1 from pg_catalog.pg_roles where rolname = 'varnholt_pooled') then
        execute 'revoke varnholt_operator from varnholt_pooled';
        execute 'alter role varnholt_pooled nologin';
    end if;
end $$;
