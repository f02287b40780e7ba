-- A small demonstration installation for MySQL / MariaDB: two clients with a few persons,
-- their badges, function codes, cost centres and day plans, and the access-control terminals
-- T01 and T02. Run it after korpusdb.sql and after client.sql for MANDANT1 and for MANDANT2.
-- It first empties the tables it fills, so it can be run again; day plans and day records are
-- laid from a week before today to 59 days after today, so the demonstration works any day.
--
-- Who is who:
--   MANDANT1  4711 Anna Berger    badge 1001 from 2000-01-01, no end; former badge 1000
--                                 (1995-1999); time recording on; cost centre 1000 always
--             4712 Bernd Conrad   badge 1002 2000-01-01 to 2099-12-31; time recording on;
--                                 part time; cost centre 2000 unless the line names one;
--                                 leave (U01) entered for the next working day
--             4713 Carla Dietz    badge 1003 from 2010-01-01; time recording OFF
--   MANDANT2  4711 Dora Ebert     badge 2001 from 2005-01-01; the same personnel number as
--                                 Anna Berger, but another client; cost centre 3000

-- ---------------------------------------------------------------------------------------------
-- System schema

DELETE FROM KORPUSDB.KPS112MND;
DELETE FROM KORPUSDB.KPS301ASW;
DELETE FROM KORPUSDB.KPS110LIZ;
DELETE FROM KORPUSDB.KPS500JOB;
DELETE FROM KORPUSDB.Kps401Zls;
DELETE FROM KORPUSDB.Kps405Zzs;

-- Clients of licence 1 and the schemas of their personnel data.
INSERT INTO KORPUSDB.KPS112MND (MndLiz, MndNum, MndSch, MndNam) VALUES
  (1, 1, 'MANDANT1', 'Werk Nord'),
  (1, 2, 'MANDANT2', 'Werk Sued');

-- Badges. 1001 has only a first day; 1002 has both; 1000 is Anna Berger's former badge, so
-- 1000 resolves only for days in 1995 to 1999; 9999 belongs to nobody.
INSERT INTO KORPUSDB.KPS301ASW (AswNum, AswPnr, AswNam, AswGvo, AswGbi, AswLiz, AswMnd) VALUES
  ('1000', '4711', 'Berger, Anna',  '1995-01-01', '1999-12-31', 1, 1),
  ('1001', '4711', 'Berger, Anna',  '2000-01-01', NULL,         1, 1),
  ('1002', '4712', 'Conrad, Bernd', '2000-01-01', '2099-12-31', 1, 1),
  ('1003', '4713', 'Dietz, Carla',  '2010-01-01', NULL,         1, 1),
  ('2001', '4711', 'Ebert, Dora',   '2005-01-01', NULL,         1, 2);

-- Installed modules: request processing (4718-205) in a version that is started through the
-- job table rather than by the script call.
INSERT INTO KORPUSDB.KPS110LIZ (LIZPRD, LIZVER) VALUES
  ('4718-100-XX', '06.10'),
  ('4718-205-XX', '05.95');

-- The request-processing job whose start flag a transfer with requests sets.
INSERT INTO KORPUSDB.KPS500JOB (JOBDA1, JOBKE2, JOBPRM) VALUES
  ('20010101120000', 'MAP VERARBEITUNG', '0');

-- Control areas of the access readers: T01 main entrance and car park, T02 both readers at the
-- workshop gate.
INSERT INTO KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes, ZlsZko) VALUES
  ('T01', 1, 'ZK01'),
  ('T01', 2, 'ZK02'),
  ('T02', 1, 'ZK03'),
  ('T02', 2, 'ZK03');

-- Access time codes of request terminals (code head and tail) and their authorization numbers.
INSERT INTO KORPUSDB.Kps405Zzs (ZzsTcd, ZzsNum) VALUES
  ('0001', 1),
  ('1234', 5),
  ('0815', 7);

-- ---------------------------------------------------------------------------------------------
-- Client MANDANT1

DELETE FROM MANDANT1.Kps310Bsv;
DELETE FROM MANDANT1.Kps131Fcd;
DELETE FROM MANDANT1.Kps131FcdUeb;
DELETE FROM MANDANT1.Kps311Zuo;
DELETE FROM MANDANT1.Kps140Azv;
DELETE FROM MANDANT1.Kps329Ztg;
DELETE FROM MANDANT1.Kps327Tag;
DELETE FROM MANDANT1.Kps321Bch;
DELETE FROM MANDANT1.KPS382BVF;

-- Employment: Carla Dietz is employed but not taken into time recording.
INSERT INTO MANDANT1.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES
  ('4711', '2000-01-01', NULL, 1),
  ('4712', '2000-01-01', NULL, 1),
  ('4713', '2010-01-01', NULL, 0);

-- Function codes: arrival and departure, an errand, the cost-centre change, two day messages
-- (leave with priority 20 that a message of equal priority does not replace; sickness with the
-- higher priority 10 that one of equal priority does replace), and an arrival code of an old
-- terminal that is written as 001.
INSERT INTO MANDANT1.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft, FcdPri, FcdGpu) VALUES
  ('001', 'Kommen',               1,  2,    0, NULL, NULL),
  ('002', 'Gehen',                2,  0,    0, NULL, NULL),
  ('003', 'Dienstgang',           3,  1,    0, NULL, NULL),
  ('011', 'Kommen (Altterminal)', 1,  2,    0, NULL, NULL),
  ('050', 'Kostenstellenwechsel', 25, 1,    0, NULL, NULL),
  ('U01', 'Urlaub',               10, NULL, 1, 20,   0),
  ('K01', 'Krank',                11, NULL, 1, 10,   1);

INSERT INTO MANDANT1.Kps131FcdUeb (FcdOld, FcdNew) VALUES
  ('011', '001');

-- Cost centres: Anna Berger always books on 1000; Bernd Conrad on the cost centre of the line
-- where the function code allows it, else on 2000. Carla Dietz has no assignment.
INSERT INTO MANDANT1.Kps311Zuo (ZuoPnr, ZuoGvo, ZuoGbi, ZuoKsb, ZuoKst) VALUES
  ('4711', '2000-01-01', NULL, 1, '1000'),
  ('4712', '2000-01-01', NULL, 2, '2000');

-- Working-time models; model 9 is a day off.
INSERT INTO MANDANT1.Kps140Azv (AzvNum, AzvTxt, AzvSol) VALUES
  (1, 'Vollzeit', 8.00),
  (2, 'Teilzeit', 4.00),
  (9, 'Frei',     0.00);

-- Day plan of every employed person: Monday to Friday with target time (part time for Bernd
-- Conrad), weekends off.
INSERT INTO MANDANT1.Kps329Ztg (ZtgPnr, ZtgVon, ZtgAzt)
WITH RECURSIVE days (n) AS (SELECT -7 UNION ALL SELECT n + 1 FROM days WHERE n < 59)
SELECT b.BsvPnr, CURDATE() + INTERVAL d.n DAY,
       CASE WHEN WEEKDAY(CURDATE() + INTERVAL d.n DAY) >= 5 THEN 9
            WHEN b.BsvPnr = '4712' THEN 2
            ELSE 1 END
FROM   MANDANT1.Kps310Bsv b, days d;

-- Day records for the same days, no day message entered yet ...
INSERT INTO MANDANT1.Kps327Tag (TagPnr, TagTag, TagTgb)
SELECT ZtgPnr, ZtgVon, NULL FROM MANDANT1.Kps329Ztg;

-- ... except leave for Bernd Conrad on his next working day after today: a sickness message
-- booked today replaces it, another leave message is refused.
UPDATE MANDANT1.Kps327Tag
SET    TagTgb = 'U01'
WHERE  TagPnr = '4712'
AND    TagTag = (SELECT MIN(z.ZtgVon)
                 FROM   MANDANT1.Kps329Ztg z, MANDANT1.Kps140Azv a
                 WHERE  z.ZtgPnr = '4712' AND z.ZtgVon > CURDATE()
                 AND    z.ZtgAzt = a.AzvNum AND a.AzvSol > 0);

-- ---------------------------------------------------------------------------------------------
-- Client MANDANT2

DELETE FROM MANDANT2.Kps310Bsv;
DELETE FROM MANDANT2.Kps131Fcd;
DELETE FROM MANDANT2.Kps131FcdUeb;
DELETE FROM MANDANT2.Kps311Zuo;
DELETE FROM MANDANT2.Kps140Azv;
DELETE FROM MANDANT2.Kps329Ztg;
DELETE FROM MANDANT2.Kps327Tag;
DELETE FROM MANDANT2.Kps321Bch;
DELETE FROM MANDANT2.KPS382BVF;

INSERT INTO MANDANT2.Kps310Bsv (BsvPnr, BsvGvo, BsvGbi, BsvHrx) VALUES
  ('4711', '2005-01-01', NULL, 1);

-- The same codes as MANDANT1; this client has no old terminals, so no translation.
INSERT INTO MANDANT2.Kps131Fcd (FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft, FcdPri, FcdGpu)
SELECT FcdNum, FcdTxt, FcdTyp, FcdKsb, FcdTft, FcdPri, FcdGpu
FROM   MANDANT1.Kps131Fcd
WHERE  FcdNum <> '011';

-- Dora Ebert books on the line's cost centre where the function code allows it, else on 3000.
INSERT INTO MANDANT2.Kps311Zuo (ZuoPnr, ZuoGvo, ZuoGbi, ZuoKsb, ZuoKst) VALUES
  ('4711', '2005-01-01', NULL, 2, '3000');

INSERT INTO MANDANT2.Kps140Azv (AzvNum, AzvTxt, AzvSol) VALUES
  (1, 'Vollzeit', 8.00),
  (9, 'Frei',     0.00);

INSERT INTO MANDANT2.Kps329Ztg (ZtgPnr, ZtgVon, ZtgAzt)
WITH RECURSIVE days (n) AS (SELECT -7 UNION ALL SELECT n + 1 FROM days WHERE n < 59)
SELECT b.BsvPnr, CURDATE() + INTERVAL d.n DAY,
       CASE WHEN WEEKDAY(CURDATE() + INTERVAL d.n DAY) >= 5 THEN 9 ELSE 1 END
FROM   MANDANT2.Kps310Bsv b, days d;

INSERT INTO MANDANT2.Kps327Tag (TagPnr, TagTag, TagTgb)
SELECT ZtgPnr, ZtgVon, NULL FROM MANDANT2.Kps329Ztg;
