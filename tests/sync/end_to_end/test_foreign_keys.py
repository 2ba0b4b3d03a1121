"""Two published tables, one referencing the other, where the referenced table's rows were written
before it was published: its definition in the log then synchronizes no column, yet the tables
sent to the server keep their columns and a second site gets the orders."""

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
