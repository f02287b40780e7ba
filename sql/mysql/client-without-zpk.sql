-- Turns a client schema made by client.sql into one of an older installation whose booking
-- table has no column BchZpk. Run it after client.sql, with @SCHEMA@ replaced the same way:
--   sed 's/@SCHEMA@/MANDANT3/g' sql/mysql/client-without-zpk.sql | mariadb ...

ALTER TABLE @SCHEMA@.Kps321Bch DROP COLUMN BchZpk;
