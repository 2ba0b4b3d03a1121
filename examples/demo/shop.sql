create table item(
  id   integer primary key,
  name varchar(20) not null,
  sold integer not null default 0)
go
create table orders(
  id       integer default autoincrement primary key,
  item     integer not null references item(id),
  quantity integer not null)
go
insert into item(id, name) values(1, 'anchor');
insert into item(id, name) values(2, 'compass');
insert into item(id, name) values(3, 'lantern')
go
