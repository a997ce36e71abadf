select 1; /* c */ select 2
select 1; garbage
