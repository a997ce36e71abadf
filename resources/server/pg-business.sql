-- PostgreSQL only: the business rules, the same as the embedded server's (sqlite-business.sql),
-- plus who may do what. Stock moves only through the journal (operators hold no grant on
-- G_Goods.Stock): a move updates the article under its row lock, so two operators taking the last
-- unit at once are served one after the other and the second is refused. Orders move stock when
-- they ship and when goods come back; every status change and refund is logged. Refusals are
-- errors (P0001 with a message an operator reads; 42501 for a missing right); a refused statement
-- changes nothing. {SCHEMA} is the schema that holds the tables, quoted. Every statement can run again.

-- ─── The stock journal ──────────────────────────────────────────────────────────────────────
-- Security definer: it writes G_Goods.Stock and G_TradeItem.ReturnedQty, which operators cannot.
-- It therefore names the account in every statement (the owner is not bound by the row policies).
create or replace function {SCHEMA}.varnholt_stock_move() returns trigger
    language plpgsql security definer
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    article record;
    changed integer;
begin
    if coalesce(new.MoveKind, '') not in ('采购入库', '采购退货', '盘点', '报损', '发货', '退货入库', '期初') then
        raise exception '未知的库存变动类型：%', coalesce(new.MoveKind, '');
    end if;
    if {SCHEMA}.varnholt_is_operator_session() then
        new.UserID := {SCHEMA}.varnholt_account();
        new.Operator := {SCHEMA}.varnholt_operator_name();
        new.MoveTime := localtimestamp(0);
        if new.MoveKind = '期初' then
            raise exception using errcode = '42501', message = '期初库存只由管理员录入';
        end if;
        -- Shipping moves come with the order's status change (the order trigger), never on their own.
        if new.MoveKind = '发货' and pg_catalog.pg_trigger_depth() < 2 then
            raise exception using errcode = '42501', message = '发货的库存变动随订单发货产生';
        end if;
        perform {SCHEMA}.varnholt_require_right('库存变动“' || coalesce(new.MoveKind, '') || '”',
            case new.MoveKind when '采购入库' then 10010 when '采购退货' then 10020 when '盘点' then 50040
                              when '报损' then 50050 when '发货' then 40040 when '退货入库' then 40050 end);
    end if;
    if (new.MoveKind in ('采购入库', '退货入库') and new.Qty <= 0) or (new.MoveKind in ('采购退货', '报损') and new.Qty >= 0) then
        raise exception '%的数量必须大于 0', new.MoveKind;
    end if;
    select GoodsCode, GoodsName, Stock into article from {SCHEMA}.G_Goods
     where GoodsID = new.GoodsID and UserID = new.UserID for update;
    if not found then
        raise exception '商品不存在或不属于本账号';
    end if;
    if new.BalanceAfter is not null and article.Stock + new.Qty <> new.BalanceAfter then
        raise exception '库存已变动：% % 现有库存 %，请重新盘点', article.GoodsCode, article.GoodsName, article.Stock;
    end if;
    if article.Stock + new.Qty < 0 then
        raise exception '库存不足：% % 现有库存 %，需要 %', article.GoodsCode, article.GoodsName, article.Stock, -new.Qty;
    end if;
    if new.MoveKind = '退货入库' then
        update {SCHEMA}.G_TradeItem i set ReturnedQty = i.ReturnedQty + new.Qty
          from {SCHEMA}.G_TradeList t
         where i.TradeItemID = new.TradeItemID and i.TradeID = new.TradeID and i.GoodsID = new.GoodsID
           and t.TradeID = i.TradeID and t.UserID = new.UserID and t.Status in ('已发货', '已退货')
           and i.ReturnedQty + new.Qty <= i.Qty;
        get diagnostics changed = row_count;
        if changed = 0 then
            raise exception '退货须对应本账号已发货订单的商品行，且不超过已发货未退的数量';
        end if;
    end if;
    update {SCHEMA}.G_Goods set Stock = article.Stock + new.Qty where GoodsID = new.GoodsID and UserID = new.UserID;
    new.BalanceAfter := article.Stock + new.Qty;
    new.MoveTime := coalesce(new.MoveTime, localtimestamp(0));
    return new;
end $$;
revoke all on function {SCHEMA}.varnholt_stock_move() from public;
drop trigger if exists apply_move on {SCHEMA}.G_StockMove;
create trigger apply_move before insert on {SCHEMA}.G_StockMove
    for each row execute function {SCHEMA}.varnholt_stock_move();

-- An article created with stock (by the administrator: operators cannot give it) gets it as its opening move.
create or replace function {SCHEMA}.varnholt_goods_opening() returns trigger
    language plpgsql security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    update {SCHEMA}.G_Goods set Stock = 0 where GoodsID = new.GoodsID;
    insert into {SCHEMA}.G_StockMove (UserID, GoodsID, Qty, MoveKind, Reason) values (new.UserID, new.GoodsID, new.Stock, '期初', '期初库存');
    return null;
end $$;
revoke all on function {SCHEMA}.varnholt_goods_opening() from public;
drop trigger if exists opening_stock on {SCHEMA}.G_Goods;
create trigger opening_stock after insert on {SCHEMA}.G_Goods
    for each row when (new.Stock <> 0) execute function {SCHEMA}.varnholt_goods_opening();

-- ─── Order lines ────────────────────────────────────────────────────────────────────────────
-- A line belongs to an order of its account and sells an article of that account. An operator adds
-- lines to a new order (待审核) with the right to add orders.
create or replace function {SCHEMA}.varnholt_trade_item_rules() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if {SCHEMA}.varnholt_is_operator_session() then
        perform {SCHEMA}.varnholt_require_right('新增订单明细', 40020);
        new.UserID := {SCHEMA}.varnholt_account();
        new.ReturnedQty := 0;
        if new.GoodsID is null
           or not exists (select 1 from {SCHEMA}.G_TradeList where TradeID = new.TradeID and UserID = new.UserID and Status = '待审核') then
            raise exception '订单不存在、不属于本账号或已不是待审核';
        end if;
    end if;
    if not exists (select 1 from {SCHEMA}.G_TradeList where TradeID = new.TradeID and UserID = new.UserID) then
        raise exception '订单不存在或不属于本账号';
    end if;
    if new.GoodsID is not null and not exists (select 1 from {SCHEMA}.G_Goods where GoodsID = new.GoodsID and UserID = new.UserID) then
        raise exception '商品不存在或不属于本账号';
    end if;
    return new;
end $$;
drop function if exists {SCHEMA}.varnholt_trade_item_rights() cascade;
drop trigger if exists business_rules on {SCHEMA}.G_TradeItem;
create trigger business_rules before insert on {SCHEMA}.G_TradeItem
    for each row execute function {SCHEMA}.varnholt_trade_item_rules();

-- An order's payment is the sum of its lines, checked when an operator's transaction commits
-- (the order comes before its lines).
create or replace function {SCHEMA}.varnholt_check_payment() returns trigger
    language plpgsql security definer
    set search_path = {SCHEMA}, pg_temp
as $$
declare
    trade record;
begin
    select t.Tid, t.Payment, coalesce((select sum(i.Amount) from {SCHEMA}.G_TradeItem i where i.TradeID = t.TradeID), 0) as Lines
      into trade from {SCHEMA}.G_TradeList t where t.TradeID = new.TradeID;
    if found and trade.Payment <> trade.Lines then
        raise exception '订单 % 的实付金额 % 与明细合计 % 不符', trade.Tid, trade.Payment, trade.Lines;
    end if;
    return null;
end $$;
revoke all on function {SCHEMA}.varnholt_check_payment() from public;
drop trigger if exists payment_matches_lines on {SCHEMA}.G_TradeList;
create constraint trigger payment_matches_lines after insert or update of Payment on {SCHEMA}.G_TradeList
    deferrable initially deferred
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_check_payment();
drop trigger if exists payment_matches_lines on {SCHEMA}.G_TradeItem;
create constraint trigger payment_matches_lines after insert on {SCHEMA}.G_TradeItem
    deferrable initially deferred
    for each row when ({SCHEMA}.varnholt_is_operator_session())
    execute function {SCHEMA}.varnholt_check_payment();

-- ─── Orders ─────────────────────────────────────────────────────────────────────────────────
-- For every session: the status steps an order may take, refunds within the payment, and the
-- server's stamps. The rights behind each step are checked by rights_check (pg-rights.sql).
create or replace function {SCHEMA}.varnholt_trade_rules() returns trigger
    language plpgsql
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if {SCHEMA}.varnholt_is_operator_session() then
        new.ChangedBy := {SCHEMA}.varnholt_operator_name();
    end if;
    if new.Status is distinct from old.Status then
        if not ((old.Status = '待审核' and new.Status in ('已审核', '已取消'))
             or (old.Status = '已审核' and new.Status in ('待审核', '已发货', '已取消'))
             or (old.Status = '已发货' and new.Status in ('已审核', '已退货'))) then
            raise exception '订单 % 的状态不能从“%”改为“%”', old.Tid, old.Status, new.Status;
        end if;
        if old.Status = '已发货' and new.Status = '已审核'
           and exists (select 1 from {SCHEMA}.G_TradeItem where TradeID = new.TradeID and ReturnedQty > 0) then
            raise exception '订单 % 已有退货，不能撤销发货', old.Tid;
        end if;
        if old.Status = '待审核' and new.Status = '已审核' then
            new.ReviewedBy := new.ChangedBy;
            new.ReviewedAt := localtimestamp(0);
        elsif old.Status = '已审核' and new.Status = '已发货' then
            new.ShippedAt := localtimestamp(0);
        end if;
    end if;
    if new.Refund is distinct from old.Refund then
        if new.Refund > new.Payment then
            raise exception '订单 % 的退款合计不能超过实付金额 %', old.Tid, new.Payment;
        end if;
        if new.Refund < old.Refund then
            raise exception '退款金额不能为负数';
        end if;
        if new.Status not in ('已发货', '已退货') then
            raise exception '订单 % 未发货，不能退款', old.Tid;
        end if;
    end if;
    return new;
end $$;
drop trigger if exists business_rules on {SCHEMA}.G_TradeList;
create trigger business_rules before update on {SCHEMA}.G_TradeList
    for each row execute function {SCHEMA}.varnholt_trade_rules();

-- After the change: stock out on shipping, back on undoing it, and the log. Runs as its owner: it
-- writes the log, which operators only read. The articles are locked in the order of their ids,
-- so two orders sharing articles, shipped at once, wait for each other instead of deadlocking.
create or replace function {SCHEMA}.varnholt_trade_changed() returns trigger
    language plpgsql security definer
    set search_path = {SCHEMA}, pg_temp
as $$
begin
    if old.Status = '已审核' and new.Status = '已发货' then
        insert into {SCHEMA}.G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator)
        select new.UserID, GoodsID, -Qty, '发货', new.TradeID, TradeItemID, new.ChangedBy from {SCHEMA}.G_TradeItem
         where TradeID = new.TradeID and GoodsID is not null order by GoodsID, TradeItemID;
    elsif old.Status = '已发货' and new.Status = '已审核' then
        insert into {SCHEMA}.G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator, Reason)
        select new.UserID, GoodsID, Qty, '发货', new.TradeID, TradeItemID, new.ChangedBy, '撤销发货' from {SCHEMA}.G_TradeItem
         where TradeID = new.TradeID and GoodsID is not null order by GoodsID, TradeItemID;
    end if;
    insert into {SCHEMA}.G_TradeLog (UserID, TradeID, FromStatus, ToStatus, Operator, LogTime, Note)
    values (new.UserID, new.TradeID, old.Status, new.Status, new.ChangedBy, localtimestamp(0),
            case
                when new.Status = '已发货' and old.Status = '已审核' then trim(coalesce(new.Carrier, '') || ' ' || coalesce(new.TrackingNo, ''))
                when new.Refund is distinct from old.Refund then trim(coalesce(new.StatusNote, '') || ' 退款 ' || to_char(new.Refund - old.Refund, 'FM999999999990.00'))
                else new.StatusNote
            end);
    return null;
end $$;
revoke all on function {SCHEMA}.varnholt_trade_changed() from public;
drop trigger if exists status_changed on {SCHEMA}.G_TradeList;
create trigger status_changed after update on {SCHEMA}.G_TradeList
    for each row when (new.Status is distinct from old.Status or new.Refund is distinct from old.Refund)
    execute function {SCHEMA}.varnholt_trade_changed();
