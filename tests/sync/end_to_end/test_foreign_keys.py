"""Two published tables, one referencing the other, where the referenced table's rows were written
before it was published: its definition in the log then synchronizes no column, yet the tables
sent to the server keep their columns and a second site gets the orders."""

import re

import pytest
from sync.end_to_end.sites import Hq, Remote

SHOP = """
create table item(id integer primary key, name varchar(20) not null,
                  sold integer not null default 0);
create table orders(id integer default autoincrement primary key,
                    item integer not null references item(id), quantity integer not null);
insert into item(id, name) values (1, 'anchor'), (2, 'compass');
commit;
"""
SALES = ("sales (table item, table orders)",)


@pytest.mark.parametrize("first_orders", [0, 2], ids=["first run without changes", "orders only"])
def test_orders_referencing_unchanged_items_synchronize(tmp, servers, first_orders):
    with Hq(tmp) as hq:
        shop = Remote(tmp, "shop", hq, "ada", tables=SHOP, publications=SALES)
        kiosk = Remote(tmp, "kiosk", hq, "bob", tables=SHOP, publications=SALES)
        orders = [f"({n}, {n % 2 + 1}, {n})" for n in range(1, first_orders + 1)]
        if orders:
            shop.run(f"insert into orders(id, item, quantity) values {', '.join(orders)}")
        shown = shop.synchronize()
        assert shown.end_codes() == [0], shown
        assert [n for _, n in hq.uploads()] == [first_orders]

        shop.run("insert into orders(id, item, quantity) values (10, 2, 7)")
        shop.synchronize()
        kiosk.synchronize()
        assert hq.keys("item") == []
        assert hq.keys("orders") == list(range(1, first_orders + 1)) + [10]
        everything = "select * from orders order by id"
        assert kiosk.run(everything) == shop.run(everything)


CYCLE = """
create table x_cyc(k int primary key, y_ref int null);
create table y_cyc(k int primary key, x_ref int null);
alter table x_cyc add foreign key (y_ref) references y_cyc(k);
alter table y_cyc add foreign key (x_ref) references x_cyc(k);
"""


# One subscription, or two that both hold the tables, each of whose tables are sorted as added.
CYCLE_SUBSCRIPTIONS = {
    "one subscription": ((), ()),
    "two subscriptions": (
        ("-n", "cyc,other"),
        ("other (table x_cyc, table y_cyc, table parent)",),
    ),
}


@pytest.mark.parametrize("subscriptions", CYCLE_SUBSCRIPTIONS)
def test_tables_in_a_foreign_key_cycle_synchronize_with_one_warning(tmp, servers, subscriptions):
    """No order satisfies two tables that reference each other: the client warns once, listing
    both, and goes on with the order it has; both tables go up and come down to another site."""
    switches, more = CYCLE_SUBSCRIPTIONS[subscriptions]
    with Hq(tmp) as hq:
        tables = ("cyc (table x_cyc, table y_cyc)", *more)
        also = "".join(f"create synchronization subscription to {p.split()[0]} for ada;" for p in more)
        a = Remote(tmp, "a", hq, "ada", tables=CYCLE, publications=tables, extra_sql=also)
        b = Remote(tmp, "b", hq, "bob", tables=CYCLE, publications=tables)
        a.run("insert into x_cyc values (1, null); insert into y_cyc values (1, 1);"
              "update x_cyc set y_ref = 1 where k = 1")  # fmt: skip
        shown = a.synchronize("-u", "ada", *switches)
        assert shown.end_codes() == [0], shown
        assert shown.text.count("form a cycle") == 1, shown
        listed = re.findall(r"^ +\S+\.(\w+)$", shown.text, re.M)
        assert sorted(listed) == ["x_cyc", "y_cyc"], shown
        assert hq.keys("x_cyc") == [1] and hq.keys("y_cyc") == [1]
        b.synchronize()
        for table in ("x_cyc", "y_cyc"):
            assert b.run(f"select * from {table}") == a.run(f"select * from {table}")
