#!/usr/bin/env node
// vorn FILE: lists the file as the native command does (see ../cli.js).
import { main } from "../cli.js";

await main();
