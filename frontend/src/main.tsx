import { createRoot } from 'react-dom/client';
import { App } from './App';
import { createAccountStorage } from './lib/accountStorage';
import { createPageCookieProtector } from './lib/pageCookieProtector';
import './index.css';

const accountStorage = createAccountStorage(createPageCookieProtector());

createRoot(document.getElementById('root')!).render(<App accountStorage={accountStorage} />);
