-- Client schema for Microsoft SQL Server (2016 or later): the personnel data of one client, whose
-- name KORPUSDB.KPS112MND gives in MndSch. The same tables as sql/mysql/client.sql; see there for
-- what each column holds. The schema name is written @SCHEMA@; replace it before running, e.g.
--   sed 's/@SCHEMA@/MANDANT1/g' sql/mssql/client.sql > mandant1.sql
--   sqlcmd -S server -d database -i mandant1.sql
-- It creates the schema if needed and drops and recreates the tables, so it also resets them to
-- empty. Dates are datetime, as the statements convert with convert(DATETIME, ...).

IF SCHEMA_ID(N'@SCHEMA@') IS NULL EXEC(N'CREATE SCHEMA @SCHEMA@');
GO

DROP TABLE IF EXISTS @SCHEMA@.Kps310Bsv;
DROP TABLE IF EXISTS @SCHEMA@.Kps131Fcd;
DROP TABLE IF EXISTS @SCHEMA@.Kps131FcdUeb;
DROP TABLE IF EXISTS @SCHEMA@.Kps311Zuo;
DROP TABLE IF EXISTS @SCHEMA@.Kps329Ztg;
DROP TABLE IF EXISTS @SCHEMA@.Kps140Azv;
DROP TABLE IF EXISTS @SCHEMA@.Kps321Bch;
DROP TABLE IF EXISTS @SCHEMA@.Kps327Tag;
DROP TABLE IF EXISTS @SCHEMA@.KPS382BVF;
GO

CREATE TABLE @SCHEMA@.Kps310Bsv (
  BsvPnr  varchar(8)     NOT NULL,
  BsvGvo  datetime       NOT NULL,
  BsvGbi  datetime       NULL,
  BsvHrx  smallint       NULL
);
CREATE INDEX Kps310BsvPnr ON @SCHEMA@.Kps310Bsv (BsvPnr, BsvGvo);

CREATE TABLE @SCHEMA@.Kps131Fcd (
  FcdNum  varchar(3)     NOT NULL,
  FcdTxt  varchar(40)    NULL,
  FcdTyp  smallint       NULL,
  FcdKsb  smallint       NULL,
  FcdTft  smallint       NULL,
  FcdPri  smallint       NULL,
  FcdGpu  smallint       NULL,
  CONSTRAINT Kps131FcdPk PRIMARY KEY (FcdNum)
);

CREATE TABLE @SCHEMA@.Kps131FcdUeb (
  FcdOld  varchar(3)     NOT NULL,
  FcdNew  varchar(20)    NOT NULL,
  CONSTRAINT Kps131FcdUebPk PRIMARY KEY (FcdOld)
);

CREATE TABLE @SCHEMA@.Kps311Zuo (
  ZuoPnr  varchar(8)     NOT NULL,
  ZuoGvo  datetime       NOT NULL,
  ZuoGbi  datetime       NULL,
  ZuoKsb  smallint       NULL,
  ZuoKst  varchar(30)    NULL
);
CREATE INDEX Kps311ZuoPnr ON @SCHEMA@.Kps311Zuo (ZuoPnr, ZuoGvo);

CREATE TABLE @SCHEMA@.Kps140Azv (
  AzvNum  int            NOT NULL,
  AzvTxt  varchar(40)    NULL,
  AzvSol  decimal(5,2)   NOT NULL DEFAULT 0,
  CONSTRAINT Kps140AzvPk PRIMARY KEY (AzvNum)
);

CREATE TABLE @SCHEMA@.Kps329Ztg (
  ZtgPnr  varchar(8)     NOT NULL,
  ZtgVon  datetime       NOT NULL,
  ZtgAzt  int            NOT NULL,
  CONSTRAINT Kps329ZtgPk PRIMARY KEY (ZtgPnr, ZtgVon)
);

CREATE TABLE @SCHEMA@.Kps321Bch (
  BchNum  bigint         IDENTITY(1,1) NOT NULL,
  BchPnr  varchar(8)     NOT NULL,
  BchVon  datetime       NOT NULL,
  BchUhr  datetime       NOT NULL,
  BchFkt  smallint       NOT NULL,
  BchFcd  varchar(3)     NULL,
  BchTxt  varchar(60)    NULL,
  BchSta  smallint       NULL,
  BchDat  datetime       NULL,
  BchErf  varchar(20)    NULL,
  BchTrm  varchar(52)    NULL,
  BchKst  varchar(30)    NULL,
  BchZpk  varchar(14)    NULL,
  CONSTRAINT Kps321BchPk PRIMARY KEY (BchNum)
);
CREATE INDEX Kps321BchPnr ON @SCHEMA@.Kps321Bch (BchPnr, BchVon);

CREATE TABLE @SCHEMA@.Kps327Tag (
  TagPnr  varchar(8)     NOT NULL,
  TagTag  datetime       NOT NULL,
  TagTgb  varchar(3)     NULL,
  CONSTRAINT Kps327TagPk PRIMARY KEY (TagPnr, TagTag)
);

CREATE TABLE @SCHEMA@.KPS382BVF (
  BvfNum  bigint         IDENTITY(1,1) NOT NULL,
  BvfPnr  varchar(8)     NOT NULL,
  BvfVon  datetime       NOT NULL,
  BvfBis  datetime       NOT NULL,
  BvfUh1  datetime       NULL,
  BvfFc1  varchar(3)     NULL,
  BvfGen  int            NULL,
  BvfKey  varchar(14)    NULL,
  BvfDat  datetime       NULL,
  BvfErf  varchar(20)    NULL,
  BvfBem  varchar(31)    NULL,
  CONSTRAINT Kps382BvfPk PRIMARY KEY (BvfNum)
);
CREATE INDEX Kps382BvfPnr ON @SCHEMA@.KPS382BVF (BvfPnr, BvfVon);
GO
