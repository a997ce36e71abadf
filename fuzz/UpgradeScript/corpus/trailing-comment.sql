create table Note (id integer); -- the notes table
