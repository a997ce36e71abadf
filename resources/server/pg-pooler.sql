-- PostgreSQL behind PgBouncer: the password lookup of its auth_query. Run it as a superuser in each
-- database the pooler serves (in template1 too, so that later databases have it); it can run
-- again. The function returns the SCRAM verifier of an operator's login role only: never one of a
-- superuser or of a role outside varnholt_operator, never an expired one. It runs with its
-- owner's (the superuser's) rights; only varnholt_pooler, which can log in and do nothing else,
-- may call it. PgBouncer then checks the operator's password itself and logs in to the server
-- with the same SCRAM keys, so no operator password is kept at the pooler.
--   auth_user = varnholt_pooler
--   auth_query = select usename, passwd from public.varnholt_pool_lookup($1)
do $$ begin create role varnholt_pooler login; exception when duplicate_object or unique_violation then null; end $$;
create or replace function public.varnholt_pool_lookup(role_name text, out usename name, out passwd text)
  returns setof record language sql stable security definer set search_path = pg_catalog as $f$
  select s.usename, s.passwd from pg_catalog.pg_shadow s
   where s.usename = role_name and not s.usesuper and (s.valuntil is null or s.valuntil > now())
     and exists (select 1 from pg_catalog.pg_auth_members m join pg_catalog.pg_roles g on g.oid = m.roleid
                  where g.rolname = 'varnholt_operator' and m.member = s.usesysid)
$f$;
revoke all on function public.varnholt_pool_lookup(text) from public;
grant execute on function public.varnholt_pool_lookup(text) to varnholt_pooler;
