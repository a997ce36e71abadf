-- The embedded server's business rules, the same as PostgreSQL's (pg-business.sql): stock moves
-- only through the journal, orders move it when they ship and come back, every status change is
-- logged. varnholt_refuse(text) fails the statement with text as its message (the program
-- registers it on every connection); a refused statement changes nothing. Every statement can run
-- again (init-schema and upgrade-schema).

-- ─── The stock journal ──────────────────────────────────────────────────────────────────────
drop trigger if exists G_StockMove_Check;
create trigger G_StockMove_Check before insert on G_StockMove
begin
    select varnholt_refuse('未知的库存变动类型：' || coalesce(new.MoveKind, ''))
     where coalesce(new.MoveKind, '') not in ('采购入库', '采购退货', '盘点', '报损', '发货', '退货入库', '期初');
    select varnholt_refuse(new.MoveKind || '的数量必须大于 0')
     where new.MoveKind in ('采购入库', '退货入库') and new.Qty <= 0;
    select varnholt_refuse(new.MoveKind || '的数量必须大于 0')
     where new.MoveKind in ('采购退货', '报损') and new.Qty >= 0;
    select varnholt_refuse('商品不存在或不属于本账号')
     where not exists (select 1 from G_Goods where GoodsID = new.GoodsID and UserID = new.UserID);
    select varnholt_refuse('库存已变动：' || GoodsCode || ' ' || GoodsName || ' 现有库存 ' || Stock || '，请重新盘点')
      from G_Goods where GoodsID = new.GoodsID and new.BalanceAfter is not null and Stock + new.Qty <> new.BalanceAfter;
    select varnholt_refuse('库存不足：' || GoodsCode || ' ' || GoodsName || ' 现有库存 ' || Stock || '，需要 ' || (-new.Qty))
      from G_Goods where GoodsID = new.GoodsID and Stock + new.Qty < 0;
    select varnholt_refuse('退货须对应本账号已发货订单的商品行')
     where new.MoveKind = '退货入库'
       and not exists (select 1 from G_TradeItem i join G_TradeList t on t.TradeID = i.TradeID
                        where i.TradeItemID = new.TradeItemID and i.TradeID = new.TradeID and i.GoodsID = new.GoodsID
                          and t.UserID = new.UserID and t.Status in ('已发货', '已退货'));
    select varnholt_refuse('退货数量超过已发货未退的数量 ' || (Qty - ReturnedQty))
      from G_TradeItem where new.MoveKind = '退货入库' and TradeItemID = new.TradeItemID and ReturnedQty + new.Qty > Qty;
end;

drop trigger if exists G_StockMove_Apply;
create trigger G_StockMove_Apply after insert on G_StockMove
begin
    update G_Goods set Stock = Stock + new.Qty where GoodsID = new.GoodsID;
    update G_StockMove set BalanceAfter = (select Stock from G_Goods where GoodsID = new.GoodsID) where MoveID = new.MoveID;
    update G_TradeItem set ReturnedQty = ReturnedQty + new.Qty where new.MoveKind = '退货入库' and TradeItemID = new.TradeItemID;
end;

drop trigger if exists G_StockMove_Fixed;
create trigger G_StockMove_Fixed before update of UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator, MoveTime, Reason on G_StockMove
begin
    select varnholt_refuse('库存流水不能修改');
end;

drop trigger if exists G_StockMove_Kept;
create trigger G_StockMove_Kept before delete on G_StockMove
begin
    select varnholt_refuse('库存流水不能删除');
end;

-- An article created with stock gets it as its opening move.
drop trigger if exists G_Goods_Opening;
create trigger G_Goods_Opening after insert on G_Goods when new.Stock <> 0
begin
    update G_Goods set Stock = 0 where GoodsID = new.GoodsID;
    insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, Reason) values (new.UserID, new.GoodsID, new.Stock, '期初', '期初库存');
end;

-- ─── Order lines ────────────────────────────────────────────────────────────────────────────
drop trigger if exists G_TradeItem_Check;
create trigger G_TradeItem_Check before insert on G_TradeItem
begin
    select varnholt_refuse('订单不存在或不属于本账号')
     where not exists (select 1 from G_TradeList where TradeID = new.TradeID and UserID = new.UserID);
    select varnholt_refuse('商品不存在或不属于本账号')
     where new.GoodsID is not null and not exists (select 1 from G_Goods where GoodsID = new.GoodsID and UserID = new.UserID);
end;

-- ─── Orders ─────────────────────────────────────────────────────────────────────────────────
drop trigger if exists G_TradeList_Status;
create trigger G_TradeList_Status before update of Status on G_TradeList when new.Status is not old.Status
begin
    select varnholt_refuse('订单 ' || old.Tid || ' 的状态不能从“' || old.Status || '”改为“' || new.Status || '”')
     where not ((old.Status = '待审核' and new.Status in ('已审核', '已取消'))
             or (old.Status = '已审核' and new.Status in ('待审核', '已发货', '已取消'))
             or (old.Status = '已发货' and new.Status in ('已审核', '已退货')));
    select varnholt_refuse('订单 ' || old.Tid || ' 已有退货，不能撤销发货')
     where old.Status = '已发货' and new.Status = '已审核'
       and exists (select 1 from G_TradeItem where TradeID = new.TradeID and ReturnedQty > 0);
end;

drop trigger if exists G_TradeList_Refund;
create trigger G_TradeList_Refund before update of Refund on G_TradeList when new.Refund is not old.Refund
begin
    select varnholt_refuse('订单 ' || old.Tid || ' 的退款合计不能超过实付金额 ' || printf('%.2f', new.Payment))
     where new.Refund > new.Payment;
    select varnholt_refuse('退款金额不能为负数') where new.Refund < old.Refund;
    select varnholt_refuse('订单 ' || old.Tid || ' 未发货，不能退款') where new.Status not in ('已发货', '已退货');
end;

drop trigger if exists G_TradeList_Changed;
create trigger G_TradeList_Changed after update of Status, Refund on G_TradeList
    when new.Status is not old.Status or new.Refund is not old.Refund
begin
    update G_TradeList set ReviewedBy = new.ChangedBy, ReviewedAt = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')
     where TradeID = new.TradeID and old.Status = '待审核' and new.Status = '已审核';
    update G_TradeList set ShippedAt = strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')
     where TradeID = new.TradeID and old.Status = '已审核' and new.Status = '已发货';
    insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator)
    select new.UserID, GoodsID, -Qty, '发货', new.TradeID, TradeItemID, new.ChangedBy from G_TradeItem
     where TradeID = new.TradeID and GoodsID is not null and old.Status = '已审核' and new.Status = '已发货'
     order by GoodsID, TradeItemID;
    insert into G_StockMove (UserID, GoodsID, Qty, MoveKind, TradeID, TradeItemID, Operator, Reason)
    select new.UserID, GoodsID, Qty, '发货', new.TradeID, TradeItemID, new.ChangedBy, '撤销发货' from G_TradeItem
     where TradeID = new.TradeID and GoodsID is not null and old.Status = '已发货' and new.Status = '已审核'
     order by GoodsID, TradeItemID;
    insert into G_TradeLog (UserID, TradeID, FromStatus, ToStatus, Operator, Note)
    values (new.UserID, new.TradeID, old.Status, new.Status, new.ChangedBy,
            case
                when new.Status = '已发货' and old.Status = '已审核' then trim(coalesce(new.Carrier, '') || ' ' || coalesce(new.TrackingNo, ''))
                when new.Refund is not old.Refund then trim(coalesce(new.StatusNote, '') || ' 退款 ' || printf('%.2f', new.Refund - old.Refund))
                else new.StatusNote
            end);
end;

drop trigger if exists G_TradeLog_Fixed;
create trigger G_TradeLog_Fixed before update on G_TradeLog
begin
    select varnholt_refuse('订单日志不能修改');
end;
