-- PostgreSQL only: row-level security. An operator's role reads and writes only the rows of its
-- own account (varnholt_account(), null for a disabled operator or account: then no rows at all);
-- the owner of the tables (the administrator's role) is not bound by the policies.
-- {SCHEMA} is the schema that holds the tables, quoted. Every statement can run again.
-- The account is read once per statement ("(select ...)"), not once per row.

-- ─── Rows of the account, read and written (only the columns pg-roles.sql grants) ───────────
do $$
declare
    table_name text;
begin
    foreach table_name in array array['G_TradeList', 'G_TradeItem', 'G_StockMove', 'G_Goods', 'G_CfgShopList', 'G_SysUser'] loop
        execute format('alter table {SCHEMA}.%s enable row level security', table_name);
        execute format('drop policy if exists account_rows on {SCHEMA}.%s', table_name);
        execute format('create policy account_rows on {SCHEMA}.%s to varnholt_operator '
                       'using (UserID = (select {SCHEMA}.varnholt_account())) '
                       'with check (UserID = (select {SCHEMA}.varnholt_account()))', table_name);
    end loop;
end $$;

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

-- ─── Account and rights of the account: read only ──────────────────────────────────────────
do $$
declare
    table_name text;
begin
    foreach table_name in array array['G_Account', 'G_CfgRightDetail', 'G_CfgRightGroup', 'G_TradeLog'] loop
        execute format('alter table {SCHEMA}.%s enable row level security', table_name);
        execute format('drop policy if exists account_rows on {SCHEMA}.%s', table_name);
        execute format('create policy account_rows on {SCHEMA}.%s for select to varnholt_operator '
                       'using (UserID = (select {SCHEMA}.varnholt_account()))', table_name);
    end loop;
end $$;
