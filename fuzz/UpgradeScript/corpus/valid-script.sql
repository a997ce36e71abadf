create table if not exists LocalCfg (CfgKey text, CfgValue text)

insert into LocalCfg (CfgKey, CfgValue) values ('Theme', 'blue');
begin transaction;
savepoint s
update t set x = x + 1 where x > 0
rollback to s
release s
commit; -- done
create index if not exists t_x on t (x)
vacuum
