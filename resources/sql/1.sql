create table if not exists LocalCfg (CfgKey varchar(100) not null, CfgValue text)
create index if not exists LocalCfg_Key on LocalCfg (CfgKey)
