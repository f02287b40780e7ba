-- System schema KORPUSDB for Microsoft SQL Server (2016 or later): badges, clients, product
-- versions, jobs, and the access protocol, control areas, access codes and booking protocol that
-- the terminals feed. The same tables as sql/mysql/korpusdb.sql; see there for what each column
-- holds. Run it with sqlcmd (GO ends a batch) in the database of the installation:
--   sqlcmd -S server -d database -i sql/mssql/korpusdb.sql
-- It creates the schema KORPUSDB if needed and drops and recreates the tables, so it also resets
-- them to empty. Dates are datetime, as the statements convert with convert(DATETIME, ...).

IF SCHEMA_ID(N'KORPUSDB') IS NULL EXEC(N'CREATE SCHEMA KORPUSDB');
GO

DROP TABLE IF EXISTS KORPUSDB.KPS301ASW;
DROP TABLE IF EXISTS KORPUSDB.KPS112MND;
DROP TABLE IF EXISTS KORPUSDB.KPS110LIZ;
DROP TABLE IF EXISTS KORPUSDB.KPS500JOB;
DROP TABLE IF EXISTS KORPUSDB.Kps401Zls;
DROP TABLE IF EXISTS KORPUSDB.Kps402Zpk;
DROP TABLE IF EXISTS KORPUSDB.Kps405Zzs;
DROP TABLE IF EXISTS KORPUSDB.O2009BUCHPROT;
GO

CREATE TABLE KORPUSDB.KPS112MND (
  MndLiz  int            NOT NULL,
  MndNum  int            NOT NULL,
  MndSch  varchar(20)    NOT NULL,
  MndNam  varchar(50)    NULL,
  CONSTRAINT Kps112MndPk PRIMARY KEY (MndLiz, MndNum)
);

CREATE TABLE KORPUSDB.KPS301ASW (
  AswNum  varchar(20)    NOT NULL,
  AswPnr  varchar(8)     NOT NULL,
  AswNam  varchar(50)    NULL,
  AswGvo  datetime       NULL,
  AswGbi  datetime       NULL,
  AswLiz  int            NOT NULL,
  AswMnd  int            NOT NULL
);
CREATE INDEX Kps301AswNum ON KORPUSDB.KPS301ASW (AswNum);

CREATE TABLE KORPUSDB.KPS110LIZ (
  LIZPRD  varchar(20)    NOT NULL,
  LIZVER  varchar(10)    NULL,
  CONSTRAINT Kps110LizPk PRIMARY KEY (LIZPRD)
);

CREATE TABLE KORPUSDB.KPS500JOB (
  JOBNUM  int            IDENTITY(1,1) NOT NULL,
  JOBDA1  varchar(14)    NOT NULL,
  JOBKE2  varchar(30)    NOT NULL,
  JOBPRM  varchar(10)    NULL,
  CONSTRAINT Kps500JobPk PRIMARY KEY (JOBNUM)
);

CREATE TABLE KORPUSDB.Kps401Zls (
  ZlsTrm  varchar(255)   NOT NULL,
  ZlsLes  int            NOT NULL,
  ZlsZko  varchar(5)     NULL
);
CREATE INDEX Kps401ZlsTrm ON KORPUSDB.Kps401Zls (ZlsTrm, ZlsLes);

CREATE TABLE KORPUSDB.Kps402Zpk (
  ZpkNum  bigint         IDENTITY(1,1) NOT NULL,
  ZpkTrm  varchar(255)   NULL,
  ZpkLes  int            NOT NULL,
  ZpkDtm  datetime       NOT NULL,
  ZpkUhr  datetime       NOT NULL,
  ZpkAsw  varchar(20)    NULL,
  ZpkZus  int            NOT NULL,
  ZpkFcd  varchar(3)     NULL,
  ZpkMld  varchar(50)    NULL,
  ZpkDat  datetime       NOT NULL,
  ZpkLfd  varchar(3)     NOT NULL,
  ZpkZko  varchar(5)     NULL,
  CONSTRAINT Kps402ZpkPk PRIMARY KEY (ZpkNum)
);
CREATE INDEX Kps402ZpkAsw ON KORPUSDB.Kps402Zpk (ZpkAsw, ZpkDtm);

CREATE TABLE KORPUSDB.Kps405Zzs (
  ZzsTcd  varchar(23)    NOT NULL,
  ZzsNum  int            NOT NULL
);
CREATE INDEX Kps405ZzsTcd ON KORPUSDB.Kps405Zzs (ZzsTcd);

CREATE TABLE KORPUSDB.O2009BUCHPROT (
  BPRNUM  bigint         IDENTITY(1,1) NOT NULL,
  BPRTRM  varchar(255)   NULL,
  BPRZLS  int            NOT NULL,
  BPRAWV  varchar(20)    NULL,
  BPRDAT  datetime       NOT NULL,
  BPRDTE  datetime       NOT NULL,
  BPRFCD  varchar(20)    NULL,
  BPRERG  int            NOT NULL,
  BPRVAR  varchar(20)    NULL,
  CONSTRAINT O2009BuchprotPk PRIMARY KEY (BPRNUM)
);
GO
