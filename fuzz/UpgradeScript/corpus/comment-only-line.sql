-- only a comment
/* and a block */
insert into t values (1)
