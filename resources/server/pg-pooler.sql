-- PostgreSQL behind PgBouncer. Run it as a superuser in each database the pooler serves (in
-- template1 too, so that later databases have it); it can run again.
--
-- 1. The password lookup of PgBouncer's auth_query. The function returns the SCRAM verifier of an
-- operator's login role only: never one of a superuser, of the shared pool role or of a role
-- outside varnholt_operator, never an expired one. It runs with its owner's (the superuser's)
-- rights; only varnholt_pooler, which can log in and do nothing else, may call it. PgBouncer then
-- checks the operator's password itself.
--   auth_user = varnholt_pooler
--   auth_query = select usename, passwd from public.varnholt_pool_lookup($1)
--
-- 2. One pool for all operators. PgBouncer keeps a pool per server role, so with a role per
-- operator a server connection serves one operator only. Instead the pooler's database entry logs
-- in to the server as varnholt_pooled (user=varnholt_pooled), which by itself is nobody: it sees no
-- account's rows and holds no right. An operator proves the password to the server once, with a
-- challenge and a SCRAM-style proof against the role's own verifier (the password never travels),
-- and gets a random session token; every transaction then names the token
-- (set_config('varnholt.session', token, true)), and the server's identity functions
-- (varnholt_session_role() of pg-security.sql) read the operator from it. A token is only known to
-- the client that proved the password; the server keeps its hash.
do $$ begin create role varnholt_pooler login; exception when duplicate_object or unique_violation then null; end $$;
do $$ begin create role varnholt_operator nologin; exception when duplicate_object or unique_violation then null; end $$;
do $$ begin create role varnholt_pooled login; exception when duplicate_object or unique_violation then null; end $$;
grant varnholt_operator to varnholt_pooled;
create or replace function public.varnholt_pool_lookup(role_name text, out usename name, out passwd text)
  returns setof record language sql stable security definer set search_path = pg_catalog as $f$
  select s.usename, s.passwd from pg_catalog.pg_shadow s
   where s.usename = role_name and not s.usesuper and s.usename <> 'varnholt_pooled'
     and (s.valuntil is null or s.valuntil > now())
     and exists (select 1 from pg_catalog.pg_auth_members m join pg_catalog.pg_roles g on g.oid = m.roleid
                  where g.rolname = 'varnholt_operator' and m.member = s.usesysid)
$f$;
revoke all on function public.varnholt_pool_lookup(text) from public;
grant execute on function public.varnholt_pool_lookup(text) to varnholt_pooler;

create table if not exists public.varnholt_pooled_login (nonce uuid primary key, role_name name not null,
  created timestamptz not null default now());
create table if not exists public.varnholt_pooled_session (token_hash bytea primary key, role_name name not null,
  opened timestamptz not null default now());
revoke all on public.varnholt_pooled_login, public.varnholt_pooled_session from public;

-- HMAC-SHA-256 (RFC 2104) from the core's sha256(), so that no extension is needed.
create or replace function public.varnholt_hmac(key bytea, message bytea) returns bytea
  language plpgsql immutable strict set search_path = pg_catalog as $f$
declare
  inner_pad bytea := decode(repeat('36', 64), 'hex');
  outer_pad bytea := decode(repeat('5c', 64), 'hex');
begin
  if length(key) > 64 then key := sha256(key); end if;
  for i in 0 .. length(key) - 1 loop
    inner_pad := set_byte(inner_pad, i, get_byte(key, i) # 54);
    outer_pad := set_byte(outer_pad, i, get_byte(key, i) # 92);
  end loop;
  return sha256(outer_pad || sha256(inner_pad || message));
end $f$;

-- The salt and iteration count of the role's verifier and a fresh one-time nonce. For a name that
-- is no operator the salt is made up (the same each time), so the answer does not tell.
create or replace function public.varnholt_pooled_challenge(role_name text, out salt text, out iterations integer, out nonce uuid)
  language plpgsql volatile security definer set search_path = pg_catalog as $f$
declare
  verifier text;
begin
  select l.passwd into verifier from public.varnholt_pool_lookup(role_name) l;
  if verifier ~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' then
    iterations := split_part(split_part(verifier, '$', 2), ':', 1)::integer;
    salt := split_part(split_part(verifier, '$', 2), ':', 2);
  else
    iterations := 4096;
    salt := encode(substr(sha256(convert_to(role_name || (select system_identifier::text from pg_control_system()), 'UTF8')), 1, 16), 'base64');
  end if;
  nonce := gen_random_uuid();
  delete from public.varnholt_pooled_login l where l.created < now() - interval '1 minute';
  insert into public.varnholt_pooled_login (nonce, role_name) values (nonce, role_name);
end $f$;

-- proof = ClientKey xor HMAC(StoredKey, nonce as text), ClientKey = HMAC(SaltedPassword, 'Client Key')
-- as in SCRAM-SHA-256; right when sha256(ClientKey) is the verifier's StoredKey. Gives the session
-- token, or null (after the same pause as the server's refused logins).
create or replace function public.varnholt_pooled_open(login_nonce uuid, proof bytea) returns text
  language plpgsql volatile security definer set search_path = pg_catalog as $f$
declare
  role_name name;
  verifier text;
  stored bytea;
  client_key bytea;
  token text;
begin
  delete from public.varnholt_pooled_login l where l.nonce = login_nonce and l.created > now() - interval '1 minute'
    returning l.role_name into role_name;
  if role_name is not null then
    select l.passwd into verifier from public.varnholt_pool_lookup(role_name) l;
  end if;
  if verifier ~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' and length(proof) = 32 then
    stored := decode(split_part(split_part(verifier, '$', 3), ':', 1), 'base64');
    client_key := public.varnholt_hmac(stored, convert_to(login_nonce::text, 'UTF8'));
    for i in 0 .. 31 loop
      client_key := set_byte(client_key, i, get_byte(client_key, i) # get_byte(proof, i));
    end loop;
    if sha256(client_key) = stored then
      token := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');
      insert into public.varnholt_pooled_session (token_hash, role_name) values (sha256(convert_to(token, 'UTF8')), role_name);
      return token;
    end if;
  end if;
  perform pg_sleep(0.1);
  return null;
end $f$;

-- The operator's role of a token; an unknown token (closed, or never given) is an error, never nobody.
create or replace function public.varnholt_pooled_role(token text) returns name
  language plpgsql stable security definer set search_path = pg_catalog as $f$
declare
  role_name name;
begin
  select s.role_name into role_name from public.varnholt_pooled_session s where s.token_hash = sha256(convert_to(token, 'UTF8'));
  if role_name is null then
    raise exception using errcode = '28000', message = '登录已失效，请重新登录';
  end if;
  return role_name;
end $f$;

create or replace function public.varnholt_pooled_close(token text) returns void
  language sql volatile security definer set search_path = pg_catalog as $f$
  delete from public.varnholt_pooled_session s where s.token_hash = sha256(convert_to(token, 'UTF8'))
$f$;

-- The operator's own password, set through the shared role: only a SCRAM verifier is taken.
create or replace function public.varnholt_pooled_set_password(token text, verifier text) returns void
  language plpgsql volatile security definer set search_path = pg_catalog as $f$
begin
  if verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' then
    raise exception using errcode = '22023', message = '密码须以 SCRAM-SHA-256 校验值给出';
  end if;
  execute format('alter role %I password %L', public.varnholt_pooled_role(token), verifier);
end $f$;

revoke all on function public.varnholt_hmac(bytea, bytea), public.varnholt_pooled_challenge(text),
  public.varnholt_pooled_open(uuid, bytea), public.varnholt_pooled_role(text), public.varnholt_pooled_close(text),
  public.varnholt_pooled_set_password(text, text) from public;
grant execute on function public.varnholt_pooled_challenge(text), public.varnholt_pooled_open(uuid, bytea),
  public.varnholt_pooled_close(text), public.varnholt_pooled_set_password(text, text) to varnholt_pooled;
-- Knowing a token is the proof: the identity functions run as the tables' owner, whoever that is.
grant execute on function public.varnholt_pooled_role(text) to public;
