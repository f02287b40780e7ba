-- Client schema for MySQL / MariaDB: the personnel data of one client, whose name KORPUSDB.KPS112MND
-- gives in MndSch. The schema name is written @SCHEMA@; replace it before running, e.g.
--   sed 's/@SCHEMA@/MANDANT1/g' sql/mysql/client.sql | mariadb ...
-- Running the script creates the schema if needed and drops and recreates its tables empty.
-- sql/mysql/client-without-zpk.sql, run afterwards, turns it into a schema of an older
-- installation whose booking table lacks BchZpk.
--
-- Personnel numbers have up to 8 characters, function codes up to 3, cost centres up to 30.
-- Flags, types and priorities that the program reads as 16-bit integers are SMALLINT. Texts that
-- come from a booking line may be empty, which Oracle stores as NULL, so they are nullable.
-- No unique key stops a second booking of the same person and moment: the program checks that
-- itself before it writes.

CREATE DATABASE IF NOT EXISTS @SCHEMA@ DEFAULT CHARACTER SET latin1 COLLATE latin1_german1_ci;
USE @SCHEMA@;

DROP TABLE IF EXISTS Kps310Bsv;
DROP TABLE IF EXISTS Kps131Fcd;
DROP TABLE IF EXISTS Kps131FcdUeb;
DROP TABLE IF EXISTS Kps311Zuo;
DROP TABLE IF EXISTS Kps329Ztg;
DROP TABLE IF EXISTS Kps140Azv;
DROP TABLE IF EXISTS Kps321Bch;
DROP TABLE IF EXISTS Kps327Tag;
DROP TABLE IF EXISTS KPS382BVF;

-- Employment records: from BsvGvo to BsvGbi (NULL: open) the person is employed; BsvHrx says
-- whether the person's bookings are taken into time recording (NULL counts as 0).
CREATE TABLE Kps310Bsv (
  BsvPnr  VARCHAR(8)   NOT NULL,              -- personnel number
  BsvGvo  DATE         NOT NULL,              -- valid from
  BsvGbi  DATE         NULL,                  -- valid to
  BsvHrx  SMALLINT     NULL,                  -- time recording: 1 on, 0 off
  KEY Kps310BsvPnr (BsvPnr, BsvGvo)
) ENGINE=InnoDB;

-- Function codes that the terminals book (Kommen, Gehen, day messages, ...).
CREATE TABLE Kps131Fcd (
  FcdNum  VARCHAR(3)   NOT NULL,              -- function code
  FcdTxt  VARCHAR(40)  NULL,                  -- name of the code
  FcdTyp  SMALLINT     NULL,                  -- function type (1 arrival, 2 departure, 25 cost-centre change, ...)
  FcdKsb  SMALLINT     NULL,                  -- cost-centre rule: 1 line's, 2 line's or else assignment's
  FcdTft  SMALLINT     NULL,                  -- 1: a day message, booked on the next day with target time
  FcdPri  SMALLINT     NULL,                  -- day-message priority, smaller is higher (NULL: 99)
  FcdGpu  SMALLINT     NULL,                  -- 1: a new message of equal priority replaces this one
  PRIMARY KEY (FcdNum)
) ENGINE=InnoDB;

-- Translation of a function code as booked at the terminal into the code to be written.
CREATE TABLE Kps131FcdUeb (
  FcdOld  VARCHAR(3)   NOT NULL,              -- code as booked
  FcdNew  VARCHAR(20)  NOT NULL,              -- code written instead
  PRIMARY KEY (FcdOld)
) ENGINE=InnoDB;

-- Cost-centre assignments: the person's cost centre and how a booking's cost centre is chosen.
CREATE TABLE Kps311Zuo (
  ZuoPnr  VARCHAR(8)   NOT NULL,              -- personnel number
  ZuoGvo  DATE         NOT NULL,              -- valid from
  ZuoGbi  DATE         NULL,                  -- valid to (NULL: open)
  ZuoKsb  SMALLINT     NULL,                  -- cost-centre relation: 1 always the assignment's, 2 by function code
  ZuoKst  VARCHAR(30)  NULL,                  -- cost centre
  KEY Kps311ZuoPnr (ZuoPnr, ZuoGvo)
) ENGINE=InnoDB;

-- Working-time models; a day whose model has a target time greater than 0 is a working day.
CREATE TABLE Kps140Azv (
  AzvNum  INT          NOT NULL,              -- model number
  AzvTxt  VARCHAR(40)  NULL,                  -- name of the model
  AzvSol  DECIMAL(5,2) NOT NULL DEFAULT 0,    -- target working time in hours
  PRIMARY KEY (AzvNum)
) ENGINE=InnoDB;

-- Day plan: the working-time model of each person and day.
CREATE TABLE Kps329Ztg (
  ZtgPnr  VARCHAR(8)   NOT NULL,              -- personnel number
  ZtgVon  DATE         NOT NULL,              -- day
  ZtgAzt  INT          NOT NULL,              -- working-time model: Kps140Azv.AzvNum
  PRIMARY KEY (ZtgPnr, ZtgVon)
) ENGINE=InnoDB;

-- Bookings of the persons; BchFkt 45 marks a booking cancelled by a day message.
CREATE TABLE Kps321Bch (
  BchNum  BIGINT       NOT NULL AUTO_INCREMENT,
  BchPnr  VARCHAR(8)   NOT NULL,              -- personnel number
  BchVon  DATE         NOT NULL,              -- booking day
  BchUhr  DATETIME     NOT NULL,              -- booking day and time (seconds 00)
  BchFkt  SMALLINT     NOT NULL,              -- function type
  BchFcd  VARCHAR(3)   NULL,                  -- function code
  BchTxt  VARCHAR(60)  NULL,                  -- remark
  BchSta  SMALLINT     NULL,                  -- state: 1 from a terminal
  BchDat  DATETIME     NULL,                  -- when the row was written or last changed
  BchErf  VARCHAR(20)  NULL,                  -- recorder of the row
  BchTrm  VARCHAR(52)  NULL,                  -- terminal
  BchKst  VARCHAR(30)  NULL,                  -- cost centre
  BchZpk  VARCHAR(14)  NULL,                  -- local time of writing, yyyymmddhhmmss
  PRIMARY KEY (BchNum),
  KEY Kps321BchPnr (BchPnr, BchVon)
) ENGINE=InnoDB;

-- Day records: the day message in force for a person and day.
CREATE TABLE Kps327Tag (
  TagPnr  VARCHAR(8)   NOT NULL,              -- personnel number
  TagTag  DATE         NOT NULL,              -- day
  TagTgb  VARCHAR(3)   NULL,                  -- function code of the day message, NULL: none
  PRIMARY KEY (TagPnr, TagTag)
) ENGINE=InnoDB;

-- Requests (leave and the like) entered at a terminal, for the request processing.
CREATE TABLE KPS382BVF (
  BvfNum  BIGINT       NOT NULL AUTO_INCREMENT,
  BvfPnr  VARCHAR(8)   NOT NULL,              -- personnel number
  BvfVon  DATE         NOT NULL,              -- first day
  BvfBis  DATE         NOT NULL,              -- last day
  BvfUh1  DATETIME     NULL,                  -- time of day, on 1900-01-01
  BvfFc1  VARCHAR(3)   NULL,                  -- request type (a function code)
  BvfGen  INT          NULL,                  -- approval state, 99 from a terminal
  BvfKey  VARCHAR(14)  NULL,                  -- request key, '99999999999999' from a terminal
  BvfDat  DATETIME     NULL,                  -- date and time of the booking at the terminal
  BvfErf  VARCHAR(20)  NULL,                  -- recorder of the row
  BvfBem  VARCHAR(31)  NULL,                  -- remark, '#' marks the request
  PRIMARY KEY (BvfNum),
  KEY Kps382BvfPnr (BvfPnr, BvfVon)
) ENGINE=InnoDB;
