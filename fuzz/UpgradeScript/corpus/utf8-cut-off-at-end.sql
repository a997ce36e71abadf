select 1
ä¸